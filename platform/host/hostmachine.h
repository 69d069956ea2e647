// The host machine: the machine layer on Linux. Console on standard error, the display
// ZORP_VIDEO names with its keys, COM1 and COM2 on the devices ZORP_COM1 and ZORP_COM2
// name, signals as interruptions.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/console.h"
#include "platform/host/lines/serialport.h"
#include "platform/machine.h"

namespace platform {

// What the command line chose for a run, beside the program's own parameters.
struct HostOptions {
  std::string line;                 // the line behind whichever port the program opens; empty: none
  std::string keys = "ALT-X quit";  // the program's keys, named beside the line state
  std::string folder;  // the folder the command line chose to work in, named before the keys
  // The program's quit key (an extended key's scan code; 0: none): held back until the
  // lines have handed over what they took off, so that it is logged as at an interruption.
  BYTE quitScan = 0;
};

class HostMachine : public Machine, public LineEvents {
 public:
  HostMachine(int argc, char** argv, const HostOptions& options = {});
  ~HostMachine() override;

  void service() override;
  void waitForEvent(int milliseconds) override;
  void pollKeyboard(bool waiting) override;
  void showLine(std::string_view line) override;
  void videoModeChanged() override;
  void videoScrolling(const BYTE* leaving, WORD bytes) override;
  void delay(WORD milliseconds) override;
  [[noreturn]] void endProgram(int code, StopKind kind) override;
  WORD paramCount() override;
  std::string_view paramStr(WORD n) override;

  // From any thread: a byte arrived; end a wait early.
  static void wake();
  // The screenshot key (F12, which no program reads: the BIOS key read the programs
  // use never returns it): the screen to ZORP_SCREENSHOT, or to a new file here; a name
  // already taken gets a counter, so no screenshot replaces another.
  void screenshotOnDemand();

 private:
  void act(Keys::Events events);
  void screenshot();
  void restoreAll();
  // The terminal and the screen back as they were; safe from any way out.
  void restoreConsole();
  static void onTerminate();
  void interrupted(int signalNumber);
  // News from the lines (console lines, a changed status), shown on the program's thread.
  void showLineNews();
  void lineMessage(std::string text) override;
  void lineStatusChanged() override;
  void lineWake() override { wake(); }

  int argc_;
  char** argv_;
  // The keys are declared after the display they may read from, so they go first.
  Console console_;
  std::unique_ptr<SerialPort> devices_[2];
  BYTE shownMode_ = 0x03;  // the mode before the latest change
  std::mutex newsMutex_;
  std::vector<std::string> messages_;
  std::atomic<bool> statusChanged_{false};
  std::string shownStatus_;
  std::chrono::steady_clock::time_point linesClosedAt_{};  // by an interruption
  bool linesJustClosed_ = false;
  // What the lines had taken off and not yet handed over when an interruption closed
  // them: handed over still, as the program makes room, so that it reaches the log.
  std::vector<BYTE> leftover_[2];
  std::size_t leftoverTaken_[2] = {0, 0};
  bool handedOver_ = false;  // since the program's last wait
  // Hands over what of it the ports take now; false when nothing moved.
  bool handOverLeftovers();
  // The quit key held back while the lines hand over (HostOptions::quitScan).
  void holdQuitKey();
  BYTE quitScan_ = 0;
  enum class Quit { None, Held, Passed } quit_ = Quit::None;
  std::uint64_t quitDelivered_ = 0;
  std::chrono::steady_clock::time_point quitProgress_{};
};

// Runs a program's main procedure on the host machine; never returns.
[[noreturn]] void runOnHost(int argc, char** argv, void (*program)(),
                            const HostOptions& options = {});

}  // namespace platform
