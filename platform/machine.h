// The simulated PC behind the DOS and BIOS services: its parts (keyboard buffer,
// interrupt controller and vectors, two UARTs, the video segment) and the hooks through
// which a backend (the host machine, or the simulated machine of the tests) supplies
// time, input, the console, the display and the program's end.
#pragma once
#include <array>
#include <mutex>
#include <string_view>

#include "platform/cpu.h"
#include "platform/keyboard.h"
#include "platform/pic8259.h"
#include "platform/uart8250.h"

namespace platform {

constexpr WORD COM1BASE = 0x3F8;
constexpr WORD COM2BASE = 0x2F8;
constexpr int COM1IRQ = 4;
constexpr int COM2IRQ = 3;

// Why a program ends.
enum class StopKind {
  Normal,        // the program ended itself (HALT)
  Error,         // a failed file operation (RUNERROR)
  Interruption,  // a signal, the window closed, end of keyboard input
};

class Machine {
 public:
  Machine();
  virtual ~Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  KeyboardBuffer keyboard;
  InterruptController pic;
  std::array<Uart8250, 2> uart;
  BYTE videoMode = 0x03;

  // I/O port decode: the two UARTs and the interrupt controller. Any thread.
  BYTE portIn(WORD port);
  void portOut(WORD port, BYTE value);

  // The vector table. Any thread; changes are made with interrupts disabled.
  FARPTR vector(BYTE number);
  void setVector(BYTE number, FARPTR handler);
  FARPTR procAddress(INTERRUPTPROC routine);
  // The address the vectors hold before any program changes them.
  static constexpr FARPTR kSystemHandler{0xF000, 0xFF53};

  // A UART's interrupt output may have risen: run the routine on its vector if the
  // processor takes the interrupt now. Routines run one at a time with interrupts
  // disabled; called from the receiving thread, or from a port write that enables it.
  void raiseInterrupt(int port);

  // --- What a backend supplies ---
  // Called at every service entry: take input, show the picture, notice interruptions.
  virtual void service() {}
  // Nothing is ready: wait up to `milliseconds`, returning early for input or a
  // received byte.
  virtual void waitForEvent(int milliseconds) = 0;
  // The program's keyboard is about to be looked at: take what was typed. `waiting`:
  // the program waits for a key (READKEY), so input is read at once; otherwise input
  // may be read at a keyboard's pace.
  virtual void pollKeyboard(bool /*waiting*/) {}
  virtual void consoleLine(std::string_view line) = 0;
  virtual void videoModeChanged() {}
  virtual void delay(WORD milliseconds) = 0;
  [[noreturn]] virtual void stop(int code, StopKind kind) = 0;
  virtual WORD paramCount() { return 0; }
  virtual std::string_view paramStr(WORD) { return {}; }
  // Every port access, for recorders.
  virtual void portAccessed(bool /*write*/, WORD /*port*/, BYTE /*value*/) {}

 protected:
  void resetParts();

 private:
  std::mutex interruptsDisabled_;
  std::array<FARPTR, 256> vectors_{};
  std::array<INTERRUPTPROC, 16> routines_{};
};

Machine& machine();
Machine* installedMachine();
// True on the thread of an interrupt routine while it runs.
bool inInterrupt();
// Installs the machine that the services use; the caller keeps it alive.
void installMachine(Machine* m);

}  // namespace platform
