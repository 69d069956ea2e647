#include "platform/host/window/scrollback.h"

#include <array>

namespace platform {

namespace {

// A pixel's two bits, and the colour each stands for.
constexpr std::array<BYTE, 4> kColours = {0, 7, 15, 15};
constexpr std::array<std::uint8_t, 256> kCodes = [] {
  std::array<std::uint8_t, 256> codes{};
  for (int c = 1; c < 256; ++c) codes[static_cast<std::size_t>(c)] = c <= 8 ? 1 : 2;
  return codes;
}();

}  // namespace

// Not zeroed: a slot is read only once a row was written there, and the pages of the
// slots not reached yet stay untouched (not resident).
ScrollBack::ScrollBack(int capacity)
    : capacity_(capacity),
      packed_(std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity) *
                                                             kRowBytes)) {}

void ScrollBack::push(const BYTE* row) {
  std::uint8_t* out = packed_.get() + static_cast<std::size_t>(next_) * kRowBytes;
  for (int i = 0; i < kRowPixels; i += 4) {
    out[i / 4] = static_cast<std::uint8_t>(kCodes[row[i]] | kCodes[row[i + 1]] << 2 |
                                           kCodes[row[i + 2]] << 4 | kCodes[row[i + 3]] << 6);
  }
  if (count_ < capacity_) ++count_;
  next_ = (next_ + 1) % capacity_;
}

void ScrollBack::pixelRow(int back, int y, BYTE* out) const {
  int slot = ((next_ - back) % capacity_ + capacity_) % capacity_;
  const std::uint8_t* in =
      packed_.get() + static_cast<std::size_t>(slot) * kRowBytes + y * SCREENWIDTH / 4;
  for (int x = 0; x < SCREENWIDTH; x += 4) {
    std::uint8_t packed = in[x / 4];
    for (int k = 0; k < 4; ++k) out[x + k] = kColours[(packed >> (2 * k)) & 3];
  }
}

}  // namespace platform
