// The host side of one UART: the line the setting names (lines/line.h has its kinds),
// with a receiving thread that hands each byte to the machine, looks for a line that is
// gone, in use or not reachable once a second, and tells the console what it meets.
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
// buffer as they come, and what does not fit is dropped and reported. No line is read
// before the program's receive routine takes the port's bytes (while the port is set
// up), so what waits on it at start is not overrun.
//
// Where it lives: serialport.cpp the program's side (opening, settings, the status);
// receiver.cpp the receiving thread's loop and the line's life cycle; flatfeeder.cpp,
// pacedfeeder.cpp and datagramfeeder.cpp one kind of delivery each, delivery.cpp what
// they share. The time, the waits and the lines come from a PortHost (porthost.h): the
// host's own, or a test's fake clock and scripted lines, with the loop turned by the test.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/fd.h"
#include "platform/host/lines/line.h"
#include "platform/host/lines/lineform.h"
#include "platform/host/lines/pacer.h"
#include "platform/host/lines/porthost.h"
#include "platform/uart8250.h"

namespace platform {

class Machine;

// ZORP_SENDER_IDLE's text: how long a tcp-listen sender may stay silent while another
// waits, whole seconds from 1 to 86400; 30 when unset or empty, nullopt when it can't be
// used.
std::optional<std::chrono::seconds> senderIdleSetting(const char* setting);

// What a line tells the host machine. Any thread.
class LineEvents {
 public:
  virtual ~LineEvents() = default;
  virtual void lineMessage(std::string text) = 0;  // one console line
  virtual void lineStatusChanged() = 0;            // statusText() has changed
  virtual void lineWake() = 0;                     // bytes arrived: end the program's wait
};

class SerialPort : public SerialLine {
 public:
  // `setting` is any form of LineForm. `host` gives the time, the waits and the lines.
  SerialPort(Machine& machine, int port, std::string setting, LineEvents& events,
             PortHost& host = hostPorts());
  ~SerialPort() override;

  void attach() override;
  void detach() override;
  void transmit(BYTE value) override;
  void lineSettings(const LineSettings& settings) override;
  void modemControl(bool dtr, bool rts) override;

  // Stops the receiving thread and closes the line, giving a device its settings back.
  // `undelivered`, when given, gets the bytes already taken off the line that the UART
  // had not taken yet, in their order.
  void shutdown(std::vector<BYTE>* undelivered = nullptr);

  // The program is about to end (its quit key was typed): what the line has taken off
  // and still holds (datagrams taken in, bytes the UART had no room for) is handed over
  // as fast as the program takes it rather than at the bit rate, so that it is logged
  // as at an interruption. Program's thread.
  void handOverHeld();
  // Still handing it over; the bytes handed to the UART so far. Any thread.
  bool handingOver() const { return handOver_; }
  std::uint64_t delivered() const { return delivered_; }

  // The port, its line and the line's state ("COM1 /dev/ttyUSB0 9600 8N2", "COM1
  // waiting for /dev/ttyUSB0"); empty while the port is closed.
  std::string statusText() const;

  // One turn of the receiving loop, for a port whose host gives it no thread of its own.
  void turn() { step(); }

 private:
  using Clock = PortHost::Clock;
  enum class State { Closed, Open, Waiting, InUse, Connecting, Listening, Failed };

  // serialport.cpp: the program's side, opening and closing.
  Opening openLine();
  // Takes an opened line; with mutex_ held.
  void takeLineLocked(std::unique_ptr<Line> line);
  void closeLine();
  void applySettingsLocked();
  // `why`: with Failed, the reason, which the status then tells.
  void setState(State state, std::string why = {});
  std::string lineName() const;
  std::string portName() const { return "COM" + std::to_string(port_ + 1); }
  void wakeThread();

  // receiver.cpp: the receiving thread and the line's life cycle: looks for a line
  // that is gone, in use or not reachable once a second, connects, listens, notices a
  // file made anew or truncated, a sender gone idle and a program that came to hold the
  // line too, then hands the turn to the feeder of the line's kind.
  void receiveLoop();
  void step();
  // What a look for the line came to: told, and the line taken when opened.
  void opened(Opening opening);
  void lineLost(const std::string& why);
  void acceptSender();
  // A FIFO or file line whose name leads to a new file is closed to be opened again,
  // and a line another program has come to hold is closed as in use; true then.
  bool quietLook(Clock::time_point now);
  // A tcp-listen sender silent for the limit while another waits is closed; true then.
  bool idleSenderGoes(Clock::time_point now);
  // Waits for the line, the listening socket (when asked) or a wake-up, at most `timeout`.
  short waitFor(bool line, std::chrono::nanoseconds timeout);
  void backoffWait();

  // The delivery, one feeder for each kind (`holding`: the UART still holds a byte its
  // routine had no room for). flatfeeder.cpp: a device read as its wire delivers, a FIFO
  // or file flat out, held back while the UART is full.
  void feedFlat(bool holding);
  // pacedfeeder.cpp: a pseudo-terminal or a stream read as far as the bit rate carries.
  void feedPaced(Clock::time_point now, bool holding);
  // datagramfeeder.cpp: datagrams taken in as they come, delivered at the bit rate.
  void feedDatagrams(Clock::time_point now, bool holding);
  // What the line holds, handed over at once (handOverHeld).
  void feedHeld(bool holding);
  // A datagram line's news: what came in, a new sender, what it dropped.
  void takeIn();
  // delivery.cpp: what the feeders share.
  // The byte left in the UART offered again; true while it is still there.
  bool offerHeld();
  std::size_t readLine(std::size_t budget);
  void deliver(const BYTE* bytes, std::size_t count);
  void deliverPending();
  void reportLosses();

  Machine& machine_;
  PortHost& host_;
  int port_;
  std::string setting_;
  LineEvents& events_;
  LineForm form_;

  // Guards what the program's thread and the receiving thread share: the line (the
  // receiving thread opens it again), the settings, the state. The receiving thread
  // reads line_ without it: nobody else changes it while the thread runs.
  mutable std::mutex mutex_;
  std::unique_ptr<Line> line_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<Connector> connector_;  // the receiving thread's own
  LineTraits traits_{};                   // line_'s, kept while it is closed
  LineSettings settings_;
  bool settingsKnown_ = false;
  bool dtr_ = true, rts_ = true;
  State state_ = State::Closed;
  std::string failure_;  // why the line is not open, with Failed
  std::string ptyPath_;
  std::uint64_t lastLost_ = 0, lastDatagramsLost_ = 0;  // in the last episode

  std::atomic<bool> halted_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> handOver_{false};
  std::atomic<std::uint64_t> delivered_{0};
  Pacer pacer_;
  Fd wake_;
  std::thread thread_;

  // The receiving thread's own.
  std::chrono::nanoseconds backoff_{100000};
  std::uint64_t lost_ = 0;      // bytes overrun in this episode
  std::uint64_t hostLost_ = 0;  // datagrams the line dropped
  Clock::time_point lastRetry_{};
  bool goneReported_ = false;
  Clock::time_point lastHeard_{};      // the connected sender's last bytes
  Clock::time_point lastIdleLook_{};   // the last look for a sender waiting behind it
  Clock::time_point lastQuietLook_{};  // the last look at the name's file and the line's holders
  std::chrono::nanoseconds senderIdleLimit_{std::chrono::seconds(30)};
  bool absentAtStart_ = false;    // not there when the port was set up, and not since
  std::string refusal_;           // the refusal told while the line is looked for; empty: none
  std::string refusedOnce_;       // a refusal met at the last look, not told yet
  bool handingOverSeen_ = false;  // the hand-over under way has begun
  BYTE chunk_[4096];
  std::size_t pendingPos_ = 0, pendingEnd_ = 0;
};

}  // namespace platform
