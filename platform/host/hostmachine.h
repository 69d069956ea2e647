// The host machine: the machine layer on Linux. Console on standard error, the display
// ZORP_VIDEO names, keys from the display or standard input, COM1 and COM2 on the
// devices ZORP_COM1 and ZORP_COM2 name, signals as interruptions.
#pragma once
#include <termios.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/host/display.h"
#include "platform/host/keydecoder.h"
#include "platform/host/serialdevice.h"
#include "platform/machine.h"

namespace platform {

class HostMachine : public Machine {
 public:
  HostMachine(int argc, char** argv);
  ~HostMachine() override;

  void service() override;
  void waitForEvent(int milliseconds) override;
  void pollKeyboard(bool waiting) override;
  void consoleLine(std::string_view line) override;
  void videoModeChanged() override;
  void delay(WORD milliseconds) override;
  [[noreturn]] void endProgram(int code, StopKind kind) override;
  WORD paramCount() override;
  std::string_view paramStr(WORD n) override;

  // From any thread: a byte arrived or a signal came; end a wait early.
  static void wake();
  // The screenshot key (F12, which no program reads: the BIOS key read the programs
  // use never returns it): the screen to ZORP_SCREENSHOT, or to a new file here.
  void screenshotOnDemand();
  static constexpr BYTE kScreenshotScan = 134;  // F12

 private:
  void readKeyInput();
  void screenshot();
  void restoreAll();
  int keyFd() const;

  int argc_;
  char** argv_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<SerialDevice> devices_[2];
  KeyDecoder decoder_;
  bool stdinRaw_ = false;
  termios stdinSaved_{};
  bool keysEnded_ = false;
  BYTE shownMode_ = 0x03;  // the mode before the latest change
  std::chrono::steady_clock::time_point lastKeyRead_{};
  std::chrono::steady_clock::time_point escSeen_{};
};

// Runs a program's main procedure on the host machine; never returns.
[[noreturn]] void runOnHost(int argc, char** argv, void (*program)());

}  // namespace platform
