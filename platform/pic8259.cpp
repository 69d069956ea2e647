#include "platform/pic8259.h"

namespace platform {

void InterruptController::command(BYTE value) {
  if (value != PIC_EOI) return;
  // A non-specific EOI ends the highest-priority (lowest-numbered) line in service.
  BYTE isr = inService_.load();
  for (int irq = 0; irq < 8; ++irq) {
    if (isr & (1 << irq)) {
      inService_.fetch_and(static_cast<BYTE>(~(1 << irq)));
      return;
    }
  }
}

bool InterruptController::accepts(int irq) const {
  BYTE bit = static_cast<BYTE>(1 << irq);
  return !(mask_.load() & bit) && !(inService_.load() & bit);
}

void InterruptController::beginService(int irq) {
  inService_.fetch_or(static_cast<BYTE>(1 << irq));
}

void InterruptController::reset() {
  mask_.store(kBootMask);
  inService_.store(0);
}

}  // namespace platform
