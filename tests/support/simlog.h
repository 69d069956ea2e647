// The emulator's log of a stream as the simulated machine makes it: what a run of the
// built program must reproduce byte for byte.
#pragma once
#include <vector>

#include "platform/types.h"

namespace faults {

// The log the emulator writes for `stream` on the simulated machine, with ZORP.DAT
// holding `setup` (its first byte names the port the stream arrives on).
std::vector<BYTE> simulatedLog(const std::vector<BYTE>& stream, const std::vector<BYTE>& setup);

// ZORP.DAT: COM1, 8 data bits, 1 stop bit, 115200 baud, no parity, the given flow control.
std::vector<BYTE> setupAt115200(BYTE flow = 0);

}  // namespace faults
