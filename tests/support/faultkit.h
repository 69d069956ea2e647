// Tools for running the built programs under faults and load: a serial line whose both
// ends the test holds, a sender that keeps to a bit rate and honours XON/XOFF, a program
// run on a terminal of its own, and the log the simulated machine makes of a stream.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/types.h"
#include "simlog.h"

namespace faults {

using namespace std::chrono_literals;

// A pseudo-terminal pair: the program opens path(); the test writes and reads the
// other side, and can look at what waits for the program on its side.
class Line {
 public:
  Line();
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // Waits until the program has opened the line and set its bit rate. Bytes that come
  // before the program has programmed its UART are lost, as on a real port.
  bool waitUntilOpened(std::chrono::milliseconds timeout = 10s) const;
  // Writes everything, as fast as the line takes it.
  void send(const std::vector<BYTE>& bytes);
  // After the program has ended: the bytes it never took.
  std::vector<BYTE> takeUnread();
  // The far side goes away, as when a cable is pulled.
  void hangUp();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// What the sender met: an XOFF (halt) or an XON (resume), after how many bytes.
struct FlowEvent {
  bool halt;
  std::size_t sentBefore;
  friend bool operator==(const FlowEvent&, const FlowEvent&) = default;
};

// Sends a stream at a bit rate's pace (bytes per second), a few bytes at a time as a
// UART would; with `honourFlow`, stops at XOFF and goes on at XON. Rate 0: as fast as
// the line takes it.
class Sender {
 public:
  Sender(Line& line, std::vector<BYTE> stream, unsigned bytesPerSecond, bool honourFlow);
  ~Sender();
  void start();
  void stop();
  std::size_t sent() const { return sent_; }
  bool done() const { return sent_ == stream_.size(); }
  std::vector<FlowEvent> events();
  std::string otherBytes();  // what else came back from the program
  // Waits until `count` flow events have been seen; false when the time ran out.
  bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout);
  bool waitUntilDone(std::chrono::milliseconds timeout);

 private:
  void run();
  void takeReplies();

  Line& line_;
  std::vector<BYTE> stream_;
  unsigned rate_;
  bool honourFlow_;
  std::atomic<std::size_t> sent_{0};
  bool halted_ = false;  // the sender thread's own
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<FlowEvent> events_;
  std::string other_;
  std::thread thread_;
};

// A program with its standard input, output and error on a terminal of its own (its
// controlling terminal), as when a user starts it from a shell.
class TerminalProcess {
 public:
  TerminalProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, const std::vector<std::string>& env);
  ~TerminalProcess();
  pid_t pid() const { return pid_; }
  void type(const std::string& keys);
  void signal(int number);
  // The terminal takes a new size (its programs get SIGWINCH).
  void resize(int columns, int rows);
  // The exit code (128 + n for a signal); -1 when the time ran out (then killed).
  int wait(std::chrono::milliseconds timeout = 10s);
  std::string output();  // everything the program wrote to the terminal
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = 5s);
  termios settings() const;  // the terminal's settings now
  const termios& initialSettings() const { return initial_; }

 private:
  void readLoop();
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  termios initial_{};
  int status_ = -2;
  std::mutex mutex_;
  std::string output_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};

// Waits until the terminal `fd` has been given the bit rate `speed` (a termios B
// constant), then a moment more for the rest of the UART's programming.
bool waitForSpeed(int fd, speed_t speed, std::chrono::milliseconds timeout = 10s);

// Processor time a process has used so far (user and system), in seconds.
double cpuSeconds(pid_t pid);

// A printer stream: lines of text with named, octal and control bytes, and graphics
// blocks of every count; ends on a whole line. `textOnly`: printable text and line ends
// only, so that the log holds one byte per byte received.
std::vector<BYTE> printerStream(std::size_t size, unsigned seed, bool textOnly = false);

// How many bytes a second a 115200-baud line carries with 8 data bits, no parity and
// 1 stop bit.
constexpr unsigned kLineBytesPerSecond = 11520;

}  // namespace faults
