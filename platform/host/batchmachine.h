// The batch machine: the machine layer for a program that converts files and shows
// nothing. No display, no keyboard (a key never comes), console lines on standard
// error, signals as interruptions (a blocked file call among them). The program may ask
// to be told of its end, to clear up what it leaves half done.
#pragma once
#include <string>

#include "platform/machine.h"

namespace platform {

class BatchMachine : public Machine {
 public:
  BatchMachine();
  ~BatchMachine() override = default;

  void service() override;
  void waitForEvent(int milliseconds) override;
  void pollKeyboard(bool waiting) override;
  void showLine(std::string_view line) override;
  void showStatus(std::string_view line) override;
  bool reportsErrorsItself() const override { return onStop != nullptr; }
  void delay(WORD milliseconds) override;
  [[noreturn]] void endProgram(int code, StopKind kind) override;

  // Called once when the program stops, after its files are closed: on an error or an
  // interruption as well as at a normal end. It returns the exit code. A program that
  // has one reports its errors itself: the console line of a failed file call is then
  // left out, so that each failure is told once, in the program's words.
  int (*onStop)(int code, StopKind kind) = nullptr;

 private:
  bool statusShown_ = false;  // a status line stands on the console's last line
};

// Runs a program's main procedure on a batch machine; never returns. `onStop` as above.
[[noreturn]] void runInBatch(void (*program)(), int (*onStop)(int code, StopKind kind));

}  // namespace platform
