/*
 * Turns elapsed time into a byte allowance; a new rate makes budget go idle until start sets a
 * fresh epoch.
 */
#include "platform/host/lines/pacer.h"

#include <algorithm>

namespace platform {

void Pacer::setRate(unsigned bitRate, unsigned bitsPerByte) {
  bitsPerByte_ = std::max(1u, bitsPerByte);
  bitRate_ = std::max(1u, bitRate);
  // Stored last, so a budget call that sees the flag also reads the new rate.
  reset_ = true;
}

void Pacer::start(Clock::time_point now) {
  idle_ = false;
  reset_ = false;
  epoch_ = now;
  count_ = 0;
}

std::size_t Pacer::budget(Clock::time_point now, Clock::time_point& next, std::size_t most) {
  if (reset_.exchange(false)) idle_ = true;
  if (idle_) return 0;
  unsigned rate = bitRate_, bits = bitsPerByte_;
  auto elapsed = static_cast<unsigned __int128>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - epoch_).count());
  // At 9600 bit/s and 10 bits a byte, 5 ms makes 4.8, so 4 bytes are due.
  auto due = static_cast<std::uint64_t>(elapsed * rate / (bits * 1000000000ull));
  if (due > count_) return static_cast<std::size_t>(std::min<std::uint64_t>(due - count_, most));
  // With those 4 taken, the fifth falls 5,208,333 ns after the epoch.
  auto at = static_cast<unsigned __int128>(count_ + 1) * bits * 1000000000ull / rate;
  next = epoch_ + std::chrono::nanoseconds(static_cast<std::int64_t>(at));
  return 0;
}

}  // namespace platform
