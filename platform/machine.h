// The simulated PC behind the DOS and BIOS services: its parts (keyboard buffer,
// interrupt controller and vectors, two UARTs, the video segment, the open files) and the
// hooks through which a backend (the host machine, or the simulated machine of the tests)
// supplies time, input, the console, the display and the program's end.
//
// A backend meets the machine at one door each way: a byte from a line goes in through
// receive(), and the program's end comes out through endProgram() once the machine has
// closed the files.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comports.h"
#include "platform/cpu.h"
#include "platform/filetable.h"
#include "platform/keyboard.h"
#include "platform/pic8259.h"
#include "platform/printable.h"
#include "platform/uart8250.h"

namespace platform {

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
  FileTable files;
  // Where data files are looked for after the current directory (RESETDATAFILE).
  std::vector<std::string> dataDirs;

  // What the services keep between calls.
  struct ServiceState {
    int fileCalls = 0;      // file calls since the machine was last looked after
    bool idlePoll = false;  // the previous KEYPRESSED found nothing
  };
  ServiceState services;

  // I/O port decode: the two UARTs and the interrupt controller. Any thread.
  BYTE portIn(WORD port);
  void portOut(WORD port, BYTE value);

  // The vector table. Any thread; changes are made with interrupts disabled.
  FARPTR vector(BYTE number);
  void setVector(BYTE number, FARPTR handler);
  FARPTR procAddress(INTERRUPTPROC routine);
  // The address the vectors hold before any program changes them.
  static constexpr FARPTR kSystemHandler{0xF000, 0xFF53};

  // A byte arrives on a port's line (0 COM1, 1 COM2): the UART takes it, and its
  // receive routine runs now if the processor takes the interrupt. The receiving
  // thread of a backend calls this, and retryReceive, and nothing else of the machine.
  // True when the byte replaced one the UART still held (an overrun).
  bool receive(int port, BYTE value);
  // A run of bytes arrives, one after another: each is one byte in the UART and one
  // interrupt, as receive() gives, but the interrupt flag is taken once for many bytes.
  // `holdBack`: a byte is not offered while the UART still holds an unread one (the
  // routine had no room for it), nor while `*paused` is set; the run stops there.
  // Otherwise every byte goes in, and those that replaced an unread one are counted.
  struct Arrival {
    std::size_t taken = 0;     // bytes given to the UART, from the start of the run
    std::size_t overruns = 0;  // of them, bytes that replaced an unread one
  };
  Arrival receive(int port, const BYTE* bytes, std::size_t count, bool holdBack = false,
                  const std::atomic<bool>* paused = nullptr);
  // The UART still holds a byte its routine left unread (no room for it then): the
  // interrupt is raised again, so that the routine may take it now.
  void retryReceive(int port);
  // A byte received on the port now would interrupt: the UART's receive interrupt
  // and the controller's line are both open.
  bool receiveOpen(int port) const;

  // The program ends: the files are written out and closed (an interruption also
  // removes an incomplete empty file), then the backend ends the program.
  [[noreturn]] void stop(int code, StopKind kind);
  // Run by stop() before the files close (SETEXITPROC); cleared before it runs, so a
  // stop inside it goes straight on.
  void (*exitProc)() = nullptr;
  // Why the program is stopping, while exitProc runs.
  StopKind stopping = StopKind::Normal;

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
  // A console line, shown as printable text: control characters and bytes that are
  // not UTF-8 appear as backslash and three octal digits (ESC as \033), so that a
  // name typed or stored with them can't drive the terminal. Every console line of the
  // programs and of the host goes through here.
  void consoleLine(std::string_view line);
  // The backend shows a line that is already printable.
  virtual void showLine(std::string_view line) = 0;
  // A line shown in place until the next console line (a progress bar), already
  // printable; an empty one clears it. A backend with no terminal shows none.
  virtual void showStatus(std::string_view /*line*/) {}
  // The file whose failed call stopped the program (RUNERROR), as the file table names it.
  std::string failedFile;
  // The program tells each failed file call in its own words: RUNERROR's line is left out.
  virtual bool reportsErrorsItself() const { return false; }
  virtual void videoModeChanged() {}
  // The picture is about to scroll up by a cell row: `leaving` holds the `bytes` bytes
  // (pixel rows 0..7) that leave the top. Called before VIDEOMEMORY moves.
  virtual void videoScrolling(const BYTE* /*leaving*/, WORD /*bytes*/) {}
  virtual void delay(WORD milliseconds) = 0;
  // After stop() closed the files: leave the program (never returns to it).
  [[noreturn]] virtual void endProgram(int code, StopKind kind) = 0;
  virtual WORD paramCount() { return 0; }
  virtual std::string_view paramStr(WORD) { return {}; }
  // Every port access, for recorders, while recordPorts is set.
  bool recordPorts = false;
  virtual void portAccessed(bool /*write*/, WORD /*port*/, BYTE /*value*/) {}

 protected:
  void resetParts();

 private:
  // A UART's interrupt output may have risen: run the routine on its vector if the
  // processor takes the interrupt now. Routines run one at a time with interrupts
  // disabled; called on a received byte, or from a port write that enables it.
  void raiseInterrupt(int port);
  // The same with the interrupt flag already held by the caller.
  void raiseInterruptHeld(int port);
  // Every port access but the receive routine's own two, which portIn and portOut
  // take first.
  [[gnu::noinline]] BYTE portInAny(WORD port);
  [[gnu::noinline]] void portOutAny(WORD port, BYTE value);

  // The processor's interrupt flag: held while a routine runs or the vectors change. A
  // lock of one atomic step, since every received byte takes it; whoever finds it held
  // waits (a routine is short).
  class InterruptFlag {
   public:
    void lock() {
      if (held_.exchange(true, std::memory_order_acquire)) waitAndLock();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

   private:
    void waitAndLock();
    std::atomic<bool> held_{false};
  };

  InterruptFlag interruptsDisabled_;
  std::array<FARPTR, 256> vectors_{};
  std::array<INTERRUPTPROC, 16> routines_{};
  // The routine each vector leads to (nullptr: the system's handler), kept with the
  // vectors so that an interrupt needs no decoding of the address.
  std::array<INTERRUPTPROC, 256> handlers_{};
  INTERRUPTPROC routineAt(FARPTR handler) const;
};

// A request from outside to end the program (a signal): 0, or the signal's number. It is
// set from a signal handler, and every wait of the machine gives up once it is set.
void requestInterruption(int signal);  // async-signal-safe
int interruptionRequested();

// The machine the services use. Until one is installed it is the null machine: no
// lines, no keys, console lines on standard error, and a program end that exits.
Machine& machine();
// The installed machine; nullptr while the null machine serves.
Machine* installedMachine();
// True on the thread of an interrupt routine while it runs.
bool inInterrupt();
// Installs the machine that the services use; the caller keeps it alive. nullptr puts
// the null machine back.
void installMachine(Machine* m);

}  // namespace platform
