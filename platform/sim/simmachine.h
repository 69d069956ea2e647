// The simulated machine for in-process tests: scripted keys and received bytes, captured
// console lines, a recording serial line, and a program end that returns to the test.
#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace platform {

// Thrown by the simulated machine where a real program would end.
struct SimStop {
  int code;
  StopKind kind;
};

struct PortAccess {
  bool write;
  WORD port;
  BYTE value;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

// What the program did to one serial line. Receive routines may run on another
// thread in threaded tests, so the records are locked.
class SimLine : public SerialLine {
 public:
  std::vector<BYTE> sent;
  std::vector<LineSettings> settings;
  std::vector<std::pair<bool, bool>> modem;  // (DTR, RTS) at each MCR write
  int busyReads = 0;                         // LSR reads that still report the transmitter busy
  void transmit(BYTE value) override {
    std::lock_guard lock(mutex_);
    sent.push_back(value);
  }
  void lineSettings(const LineSettings& s) override {
    std::lock_guard lock(mutex_);
    settings.push_back(s);
  }
  void modemControl(bool dtr, bool rts) override {
    std::lock_guard lock(mutex_);
    modem.emplace_back(dtr, rts);
  }
  bool transmitterReady() override {
    std::lock_guard lock(mutex_);
    if (busyReads > 0) {
      --busyReads;
      return false;
    }
    return true;
  }
  std::vector<BYTE> sentBytes() {
    std::lock_guard lock(mutex_);
    return sent;
  }

 private:
  std::mutex mutex_;
};

class SimMachine : public Machine {
 public:
  SimMachine();
  ~SimMachine() override;

  // --- Script: events happen in order, one each time the program waits ---
  void typeKey(CHAR character);
  void typeText(std::string_view text);
  void typeExtended(BYTE scan);
  // Bytes the sender sends; they arrive once the port's receive interrupt can be taken.
  void sendBytes(int port, std::string_view bytes);
  void sendBytes(int port, const std::vector<BYTE>& bytes);
  // Anything a test wants to happen at one moment (several things at once, say).
  void perform(std::function<void()> action);
  // A byte arrives at once, whatever state the UART is in.
  void injectNow(int port, BYTE value);
  bool scriptDone() const { return events_.empty(); }

  void setParams(std::vector<std::string> params) { params_ = std::move(params); }

  // --- Observations ---
  std::vector<std::string> console;
  std::vector<BYTE> modes;
  std::vector<PortAccess> ports;  // while recordPorts is set (it is, unless a test clears it)
  // When the script has run out and the program waits, it is interrupted (the usual
  // end of a test run). Threaded tests feed bytes from another thread instead.
  bool endWhenIdle = true;
  SimLine line[2];
  long long elapsedMs = 0;
  std::vector<BYTE> frame() const;  // the visible 64,000 bytes

  // Runs a program's main procedure until it ends; returns its exit code.
  // An interruption (the script ran out while the program waited) gives -1.
  int run(void (*program)());
  StopKind lastStop = StopKind::Normal;

  // Machine
  void waitForEvent(int milliseconds) override;
  void showLine(std::string_view text) override { console.emplace_back(text); }
  void videoModeChanged() override { modes.push_back(videoMode); }
  void delay(WORD milliseconds) override;
  [[noreturn]] void endProgram(int code, StopKind kind) override;
  WORD paramCount() override { return static_cast<WORD>(params_.size()); }
  std::string_view paramStr(WORD n) override;
  void portAccessed(bool write, WORD port, BYTE value) override;

 private:
  struct Event {
    bool isKey;
    int port;
    WORD key;  // scan << 8 | character
    std::vector<BYTE> bytes;
    std::function<void()> action;
  };
  // A sender's bytes arrive in pieces the program takes in between, as on a line.
  static constexpr std::size_t kChunk = 1024;
  bool step();
  void idle();
  void deliver(int port, const std::vector<BYTE>& bytes);

  std::deque<Event> events_;
  std::vector<std::string> params_;
  Machine* previous_ = nullptr;
};

}  // namespace platform
