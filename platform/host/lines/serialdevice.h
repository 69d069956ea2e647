// The host line behind one UART: a serial device (termios), a pseudo-terminal, a FIFO,
// or a network line (UDP datagrams, a TCP connection made or accepted), with a receiving
// thread that hands each byte to the machine.
//
// How bytes come off each line:
// - a serial device is read as its wire delivers; the device paces it, and a byte the
//   ring has no room for is lost to the next one (an overrun), counted and reported;
// - a pseudo-terminal or a network line is read only as far as the configured bit rate
//   has delivered it (paced), so ring, flow control and log behave as on a wire;
// - a FIFO (or any other file) has no wire: it is read flat out, and while the ring is
//   full the host leaves the bytes in the FIFO, so nothing is lost.
// Once the port has halted the sender (RTS off, or XOFF sent by the receive routine),
// a pseudo-terminal, FIFO or TCP line is not read until the port resumes: the sender's
// bytes wait in the kernel. Datagrams can't wait there: they are read whole into a host
// buffer as they come, and what does not fit is dropped and reported.
#pragma once
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/lines/lineform.h"
#include "platform/uart8250.h"

namespace platform {

class Machine;

// What a line tells the host machine. Any thread.
class LineEvents {
 public:
  virtual ~LineEvents() = default;
  virtual void lineMessage(std::string text) = 0;  // one console line
  virtual void lineStatusChanged() = 0;            // statusText() has changed
  virtual void lineWake() = 0;                     // bytes arrived: end the program's wait
};

// How a kind of line takes its bytes: a terminal device or not; paced at the bit rate;
// never overrun (it waits while the UART holds a byte); not read while the port has
// halted the sender; read as datagrams.
struct LineKind {
  bool tty, paced, holdsBack, holdAtHalt, datagrams;
};

class SerialDevice : public SerialLine {
 public:
  // `setting` is any form of LineForm.
  SerialDevice(Machine& machine, int port, std::string setting, LineEvents& events);
  ~SerialDevice() override;

  void attach() override;
  void detach() override;
  void transmit(BYTE value) override;
  void lineSettings(const LineSettings& settings) override;
  void modemControl(bool dtr, bool rts) override;

  // Stops the receiving thread and closes the line, giving a device its settings back.
  // `undelivered`, when given, gets the bytes already taken off the line that the UART
  // had not taken yet, in their order.
  void shutdown(std::vector<BYTE>* undelivered = nullptr);

  // The port, its line and the line's state ("COM1 /dev/ttyUSB0 9600 8N2", "COM1
  // waiting for /dev/ttyUSB0"); empty while the port is closed.
  std::string statusText() const;

 private:
  enum class State { Closed, Open, Waiting, InUse, Connecting, Listening, Failed };
  enum class Outcome { Opened, InUse, Gone, Failed };

  Outcome openLine(std::string& why);
  Outcome openDevice(std::string& why);
  Outcome openPty(std::string& why);
  Outcome openUdp(std::string& why);
  Outcome openTcp(std::string& why);
  Outcome openListener(std::string& why);
  void closeLine();
  void applySettingsLocked();
  // How a kind of line takes its bytes (the members below); with mutex_ held.
  void takeKindLocked(const LineKind& kind);
  void setState(State state);

  void receiveLoop();
  void step();
  void retryOpen();
  void lineLost(const std::string& why);
  void acceptSender();
  void readDatagrams();
  std::size_t readLine(std::size_t budget);
  void deliver(const BYTE* bytes, std::size_t count);
  void deliverPending();
  void reportLosses();
  // Bytes the bit rate has delivered by `now` and not yet taken; 0 sets `next` to when
  // the next one is due.
  std::size_t paceBudget(std::chrono::steady_clock::time_point now,
                         std::chrono::steady_clock::time_point& next);
  void wakeThread();
  // Waits for the line, the listening socket (when asked) or a wake-up, at most `timeout`.
  short waitFor(bool line, std::chrono::nanoseconds timeout);
  std::string lineName() const;
  std::string portName() const { return "COM" + std::to_string(port_ + 1); }

  Machine& machine_;
  int port_;
  std::string setting_;
  LineEvents& events_;
  LineForm form_;

  // Guards what the program's thread and the receiving thread share: the descriptors
  // (the receiving thread reopens them), the settings, the state and the peer.
  mutable std::mutex mutex_;
  int fd_ = -1;
  int listenFd_ = -1;
  int slaveFd_ = -1;  // our own pseudo-terminal's other side, kept open
  bool tty_ = false;
  bool exclusive_ = false;
  bool restoreSettings_ = false;
  termios saved_{};
  LineSettings settings_;
  bool settingsKnown_ = false;
  bool dtr_ = true, rts_ = true;
  State state_ = State::Closed;
  std::string ptyPath_;
  std::string peer_;               // the sender (datagrams, an accepted connection)
  std::vector<BYTE> peerAddress_;  // where typed keys go on a datagram line
  std::uint64_t lastLost_ = 0;

  // How this line's bytes are taken (see the top of this file). Set while the thread
  // is stopped.
  bool paced_ = false;
  bool holdsBack_ = false;   // never overruns: waits while the UART holds a byte
  bool holdAtHalt_ = false;  // not read while the port has halted the sender
  bool datagrams_ = false;

  std::atomic<bool> halted_{false};
  std::atomic<unsigned> bitRate_{9600};
  std::atomic<unsigned> bitsPerByte_{10};
  std::atomic<bool> paceReset_{true};
  std::atomic<bool> stopping_{false};
  int wakeFd_ = -1;
  std::thread thread_;

  // The receiving thread's own.
  using Clock = std::chrono::steady_clock;
  Clock::time_point paceEpoch_{};
  std::uint64_t paceCount_ = 0;
  bool idle_ = true;
  std::chrono::nanoseconds backoff_{100000};
  std::uint64_t lost_ = 0;      // bytes overrun in this episode
  std::uint64_t hostLost_ = 0;  // datagram bytes the host buffer had no room for
  Clock::time_point lastRetry_{};
  bool goneReported_ = false;
  BYTE chunk_[4096];
  std::size_t pendingPos_ = 0, pendingEnd_ = 0;
  std::vector<BYTE> held_;  // datagram bytes not yet delivered, as a ring
  std::size_t heldStart_ = 0, heldCount_ = 0;
};

// The termios form of a UART's line settings (raw, receiver on, no flow control:
// the driver does that itself).
void applyLineSettings(termios& t, const LineSettings& settings);

// "5,142": a count with thousands separated, for console lines.
std::string groupedCount(std::uint64_t count);

}  // namespace platform
