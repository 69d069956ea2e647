// The 8259 interrupt controller as the serial driver sees it: the mask register at
// port 21h, non-specific end-of-interrupt at port 20h, and the in-service bits that keep
// a line from interrupting again before its routine has acknowledged it.
#pragma once
#include <atomic>

#include "platform/types.h"

namespace platform {

constexpr WORD PIC_COMMAND = 0x20;
constexpr WORD PIC_MASK = 0x21;
constexpr BYTE PIC_EOI = 0x20;  // non-specific end of interrupt

class InterruptController {
 public:
  // As a PC boots: the serial lines IRQ3 and IRQ4 masked.
  static constexpr BYTE kBootMask = 0xB8;

  BYTE mask() const { return mask_.load(); }
  void setMask(BYTE value) { mask_.store(value); }
  // command and beginService: with the machine's interrupt flag held. Each received
  // byte meets all three, so they are made here, where every caller can inline them.
  void command(BYTE value) {
    if (value != PIC_EOI) return;
    // A non-specific EOI ends the highest-priority (lowest-numbered) line in service.
    BYTE isr = inService_.load(std::memory_order_relaxed);
    inService_.store(static_cast<BYTE>(isr & (isr - 1)), std::memory_order_relaxed);
  }
  // The line is unmasked and no earlier interrupt of it awaits its end-of-interrupt.
  bool accepts(int irq) const {
    BYTE bit = static_cast<BYTE>(1 << irq);
    return !(mask_.load() & bit) && !(inService_.load(std::memory_order_relaxed) & bit);
  }
  void beginService(int irq) {
    BYTE isr = inService_.load(std::memory_order_relaxed);
    inService_.store(static_cast<BYTE>(isr | 1 << irq), std::memory_order_relaxed);
  }
  void reset();

 private:
  std::atomic<BYTE> mask_{kBootMask};
  // Changed only with the machine's interrupt flag held (command and beginService), so a
  // load and a store need no read-modify-write: the flag's acquire and release order the
  // changes, and a look from outside it (accepts) only needs a value once written.
  std::atomic<BYTE> inService_{0};
};

}  // namespace platform
