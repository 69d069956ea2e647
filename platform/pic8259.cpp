#include "platform/pic8259.h"

namespace platform {

void InterruptController::command(BYTE value) {
  if (value != PIC_EOI) return;
  // A non-specific EOI ends the highest-priority (lowest-numbered) line in service.
  BYTE isr = inService_.load(std::memory_order_relaxed);
  for (int irq = 0; irq < 8; ++irq) {
    if (isr & (1 << irq)) {
      inService_.store(static_cast<BYTE>(isr & ~(1 << irq)), std::memory_order_relaxed);
      return;
    }
  }
}

bool InterruptController::accepts(int irq) const {
  BYTE bit = static_cast<BYTE>(1 << irq);
  return !(mask_.load() & bit) && !(inService_.load(std::memory_order_relaxed) & bit);
}

void InterruptController::beginService(int irq) {
  BYTE isr = inService_.load(std::memory_order_relaxed);
  inService_.store(static_cast<BYTE>(isr | 1 << irq), std::memory_order_relaxed);
}

void InterruptController::reset() {
  mask_.store(kBootMask);
  inService_.store(0);
}

}  // namespace platform
