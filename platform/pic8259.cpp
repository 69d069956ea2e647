/*
 * Puts the mask and in-service bits back to boot state.
 */
#include "platform/pic8259.h"

namespace platform {

void InterruptController::reset() {
  mask_.store(kBootMask);
  inService_.store(0);
}

}  // namespace platform
