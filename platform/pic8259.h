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
  // command and beginService: with the machine's interrupt flag held.
  void command(BYTE value);
  // The line is unmasked and no earlier interrupt of it awaits its end-of-interrupt.
  bool accepts(int irq) const;
  void beginService(int irq);
  void reset();

 private:
  std::atomic<BYTE> mask_{kBootMask};
  // Changed only with the machine's interrupt flag held (command and beginService), so a
  // load and a store need no read-modify-write: the flag's acquire and release order the
  // changes, and a look from outside it (accepts) only needs a value once written.
  std::atomic<BYTE> inService_{0};
};

}  // namespace platform
