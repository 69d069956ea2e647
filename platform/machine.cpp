#include "platform/machine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// The machine of a program that no backend runs: nothing is attached, so nothing
// ever arrives, and the program's end is the process's.
class NullMachine final : public Machine {
 public:
  void waitForEvent(int milliseconds) override { sleep(milliseconds); }
  void showLine(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
  void delay(WORD milliseconds) override { sleep(milliseconds); }
  [[noreturn]] void endProgram(int code, StopKind) override {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
  }

 private:
  static void sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

[[gnu::cold, gnu::noinline]] Machine& nullMachine() {
  static NullMachine null;
  return null;
}

Machine* g_machine = nullptr;  // nullptr: the null machine
// Set on the thread that runs an interrupt routine: port writes made there (its
// end-of-interrupt) do not start another delivery while interrupts are disabled.
thread_local bool t_inInterrupt = false;

constexpr BYTE kRoutineSegment = 0x10;  // segment (x 100h) of the program's routines

int uartIndex(WORD port, int& reg) {
  if (port >= COM1BASE && port < COM1BASE + 8) {
    reg = port - COM1BASE;
    return 0;
  }
  if (port >= COM2BASE && port < COM2BASE + 8) {
    reg = port - COM2BASE;
    return 1;
  }
  return -1;
}

}  // namespace

namespace {
std::atomic<int> g_interruption{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
}  // namespace

void requestInterruption(int signal) { g_interruption.store(signal); }
int interruptionRequested() { return g_interruption.load(); }

Machine& machine() { return g_machine ? *g_machine : nullMachine(); }
bool inInterrupt() { return t_inInterrupt; }
Machine* installedMachine() { return g_machine; }
void installMachine(Machine* m) { g_machine = m; }

FileTable& files() { return machine().files; }

Machine::Machine() { resetParts(); }

void Machine::resetParts() {
  keyboard.clear();
  pic.reset();
  vectors_.fill(kSystemHandler);
  routines_.fill(nullptr);
  handlers_.fill(nullptr);
  videoMode = 0x03;
}

BYTE Machine::portIn(WORD port) {
  int reg = 0;
  int index = uartIndex(port, reg);
  // A receive routine's own read of its UART (RBR, once per received byte) runs with the
  // flag held already: it goes straight to the UART.
  if (index >= 0 && t_inInterrupt && !recordPorts) return uart[index].read(reg);
  return portInAny(port);
}

void Machine::portOut(WORD port, BYTE value) {
  // A receive routine's end-of-interrupt, once per received byte, the same way.
  if (port == PIC_COMMAND && t_inInterrupt && !recordPorts) {
    pic.command(value);
    return;
  }
  portOutAny(port, value);
}

BYTE Machine::portInAny(WORD port) {
  BYTE value = 0xFF;
  int reg = 0;
  int index = uartIndex(port, reg);
  if (index >= 0) {
    Uart8250& u = uart[index];
    if (t_inInterrupt || !u.readChangesReceived(reg)) {
      value = u.read(reg);
    } else {
      std::lock_guard lock(interruptsDisabled_);
      value = u.read(reg);
    }
  } else if (port == PIC_MASK) {
    value = pic.mask();
  }
  if (recordPorts) portAccessed(false, port, value);
  return value;
}

void Machine::portOutAny(WORD port, BYTE value) {
  if (recordPorts) portAccessed(true, port, value);
  int reg = 0;
  int index = uartIndex(port, reg);
  if (index >= 0) {
    uart[index].write(reg, value);
    // Enabling the interrupt or OUT2 lets a byte already waiting interrupt.
    if (reg == UART_IER || reg == UART_MCR) raiseInterrupt(index);
  } else if (port == PIC_MASK) {
    pic.setMask(value);
    raiseInterrupt(0);
    raiseInterrupt(1);
  } else if (port == PIC_COMMAND) {
    // The in-service bits change only with the interrupt flag held (a routine's EOI
    // runs with it held already).
    if (t_inInterrupt) {
      pic.command(value);
    } else {
      std::lock_guard lock(interruptsDisabled_);
      pic.command(value);
    }
  }
}

FARPTR Machine::vector(BYTE number) {
  std::lock_guard lock(interruptsDisabled_);
  return vectors_[number];
}

void Machine::setVector(BYTE number, FARPTR handler) {
  std::lock_guard lock(interruptsDisabled_);
  vectors_[number] = handler;
  handlers_[number] = routineAt(handler);
}

INTERRUPTPROC Machine::routineAt(FARPTR handler) const {
  if (handler.SEG == kRoutineSegment << 8 && handler.OFS % 16 == 0 &&
      handler.OFS / 16 < routines_.size()) {
    return routines_[handler.OFS / 16];
  }
  return nullptr;
}

FARPTR Machine::procAddress(INTERRUPTPROC routine) {
  std::lock_guard lock(interruptsDisabled_);
  std::size_t slot = 0;
  while (slot < routines_.size() && routines_[slot] && routines_[slot] != routine) ++slot;
  if (slot == routines_.size()) return kSystemHandler;
  if (!routines_[slot]) {
    routines_[slot] = routine;
    // A vector may hold the new slot's address already.
    for (std::size_t v = 0; v < vectors_.size(); ++v) handlers_[v] = routineAt(vectors_[v]);
  }
  return FARPTR{static_cast<WORD>(kRoutineSegment << 8), static_cast<WORD>(slot * 16)};
}

bool Machine::receive(int port, BYTE value) {
  // A byte that arrives while a routine runs on this thread only waits in the UART.
  if (t_inInterrupt) return uart[port].receive(value);
  std::lock_guard lock(interruptsDisabled_);
  bool overrun = uart[port].receive(value);
  raiseInterruptHeld(port);
  return overrun;
}

Machine::Arrival Machine::receive(int port, const BYTE* bytes, std::size_t count, bool holdBack,
                                  const std::atomic<bool>* paused) {
  // The flag is given back now and then, so that the program's own use of it (a vector,
  // a port write that may interrupt) waits a few microseconds at most.
  constexpr std::size_t kRunPerHold = 256;
  Arrival arrival;
  Uart8250& u = uart[port];
  while (arrival.taken < count) {
    std::size_t end = std::min(count, arrival.taken + kRunPerHold);
    std::lock_guard lock(interruptsDisabled_);
    for (; arrival.taken < end; ++arrival.taken) {
      if (holdBack && (u.holding() || (paused && paused->load(std::memory_order_relaxed)))) {
        return arrival;
      }
      if (u.receive(bytes[arrival.taken])) ++arrival.overruns;
      raiseInterruptHeld(port);
    }
  }
  return arrival;
}

void Machine::consoleLine(std::string_view line) { showLine(printable(line)); }

void Machine::retryReceive(int port) { raiseInterrupt(port); }

bool Machine::receiveOpen(int port) const {
  return uart[port].receiveEnabled() && pic.accepts(port == 0 ? COM1IRQ : COM2IRQ);
}

void Machine::stop(int code, StopKind kind) {
  stopping = kind;
  if (auto proc = exitProc) {
    exitProc = nullptr;
    proc();
  }
  if (kind == StopKind::Interruption) {
    files.closeAllOnInterruption();
  } else {
    files.closeAll();
  }
  endProgram(code, kind);
  std::abort();  // a backend's end does not return
}

void Machine::InterruptFlag::waitAndLock() {
  do {
    while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
  } while (held_.exchange(true, std::memory_order_acquire));
}

void Machine::raiseInterrupt(int port) {
  if (t_inInterrupt) return;
  std::lock_guard lock(interruptsDisabled_);
  raiseInterruptHeld(port);
}

void Machine::raiseInterruptHeld(int port) {
  int irq = port == 0 ? COM1IRQ : COM2IRQ;
  if (!uart[port].interruptRequest() || !pic.accepts(irq)) return;
  pic.beginService(irq);
  INTERRUPTPROC routine = handlers_[irqVector(irq)];
  if (!routine) {
    // The system's own handler only acknowledges the interrupt.
    pic.command(PIC_EOI);
    return;
  }
  t_inInterrupt = true;
  routine();
  t_inInterrupt = false;
}

}  // namespace platform
