// One kind of line behind a UART, as the port's receiving thread sees it: bytes to read,
// a byte to write, a descriptor to wait on, the UART's settings and modem lines, and the
// kind's traits (how its bytes are taken).
#pragma once
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/lines/lineform.h"
#include "platform/types.h"
#include "platform/uart8250.h"

namespace platform {

// How a kind of line takes its bytes:
// - paced: read only as far as the configured bit rate has delivered it;
// - holdsBack: never overrun: while the UART holds a byte the line is not read;
// - holdAtHalt: not read while the port has halted the sender (RTS off, XOFF);
// - datagrams: read whole as they come into a buffer of the line's own.
struct LineTraits {
  bool paced, holdsBack, holdAtHalt, datagrams;
};

class Line {
 public:
  virtual ~Line() = default;

  struct Read {
    enum class Status { Data, Empty, AtEnd, Lost };
    Status status = Status::Empty;
    std::size_t count = 0;  // with Data
    std::string why;        // with Lost
  };
  // Up to `size` bytes. Empty: nothing now; AtEnd: the end of a file, which may grow;
  // Lost: the line is gone. Receiving thread only.
  virtual Read read(BYTE* buffer, std::size_t size) = 0;
  // A byte the UART sends; dropped when the line can't take it. Program's thread.
  virtual void write(BYTE value) = 0;
  // What to wait on for bytes; -1 for none.
  virtual int waitFd() const = 0;
  virtual LineTraits traits() const = 0;
  // The line as it is told on the console and in the status ("/dev/pts/3", "udp:5025").
  virtual std::string name() const = 0;
  // Who sends (a datagram's or a connection's far end); empty when unknown. Any thread.
  virtual std::string peer() const { return {}; }
  virtual void applySettings(const LineSettings&) {}
  virtual void modemLines(bool /*dtr*/, bool /*rts*/) {}

  // Lines that buffer on their own (datagrams): takes in what has come, whatever the
  // pace; true when the sender changed.
  virtual bool takeIn(std::chrono::steady_clock::time_point /*now*/) { return false; }
  // Bytes held by the line and not yet read.
  virtual std::size_t held() const { return 0; }
  // A line by path whose name now leads to another file (a FIFO or file made anew).
  virtual bool replaced() const { return false; }
  // A file shorter now than what has been read of it (truncated, or rewritten in place):
  // it is read again from its start; true then, once.
  virtual bool truncated() { return false; }
  // Another program that has the line open beside us (a reader that came after us): its
  // name, or empty.
  virtual std::string otherHolder() const { return {}; }
  // Datagrams the line dropped in an episode over by `now` (`all`: so far), once.
  virtual std::uint64_t takeDropped(bool /*all*/, std::chrono::steady_clock::time_point /*now*/) {
    return 0;
  }
};

// What trying to open a line came to.
enum class Outcome { Opened, InUse, Gone, Failed };

struct Opening {
  Outcome outcome = Outcome::Failed;
  std::unique_ptr<Line> line;  // with Opened
  std::string why;             // otherwise
};

// The termios form of a UART's line settings (raw, receiver on, no flow control:
// the driver does that itself).
void applyLineSettings(termios& t, const LineSettings& settings);

// "5,142": a count with thousands separated, for console lines.
std::string groupedCount(std::uint64_t count);

// The descriptor lines' read and write (device.cpp). `fileEnd`: a read of nothing is the
// end of a file that may grow, not a line closed.
Line::Read readDescriptor(int fd, BYTE* buffer, std::size_t size, bool fileEnd);
void writeDescriptor(int fd, BYTE value);

// A terminal device, FIFO or file by path (device.cpp).
Opening openDevice(const std::string& path);
// A pseudo-terminal of our own (pty.cpp).
Opening openPty();
// A datagram socket bound to the form's address (udp.cpp).
Opening openUdp(const LineForm& form);
// A stream connected to the form's host, on the caller's thread (tcp.cpp).
Opening connectTcp(const LineForm& form);
// A connection made off the receiving thread: the name's lookup and the connect may
// take many seconds, and the port must stay able to close at once (tcp.cpp). Left
// behind, it ends on its own and closes what it made.
class Connector {
 public:
  explicit Connector(const LineForm& form);
  // An attempt already over (made on the caller's thread).
  explicit Connector(Opening result);
  // Readable once the attempt is over.
  int fd() const;
  bool done() const;
  // What the attempt came to; once, when done.
  Opening take();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// A listening stream socket: each sender it accepts is a line (tcp.cpp).
class Listener {
 public:
  virtual ~Listener() = default;
  virtual int fd() const = 0;
  // The sender waiting, as a line; null when none waits. `who`: its address.
  virtual std::unique_ptr<Line> accept(std::string& who) = 0;
  // A sender waits to be taken.
  virtual bool senderWaits() const = 0;
};
// Null with `why` set when the form's address can't be listened on.
std::unique_ptr<Listener> listenTcp(const LineForm& form, std::string& why);

}  // namespace platform
