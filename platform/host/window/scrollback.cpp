/*
 * Keeps rows in a ring: push() writes at next_, and once capacity_ rows are held the oldest is
 * overwritten, while pixelRow() counts back from next_.
 */
#include "platform/host/window/scrollback.h"

#include <algorithm>

namespace platform {

void ScrollBack::push(const BYTE* row) {
  constexpr std::size_t kPacked = kRowPixels / 2;
  if (count_ < capacity_) {
    packed_.resize(static_cast<std::size_t>(count_ + 1) * kPacked);
    ++count_;
  }
  // Taken after the resize, which may move the storage.
  std::uint8_t* out = packed_.data() + static_cast<std::size_t>(next_) * kPacked;
  for (int i = 0; i < kRowPixels; i += 2) {
    // The programs draw in colours 0, 7 and 15; anything above 15 is kept as white.
    BYTE a = std::min<BYTE>(row[i], 15);
    BYTE b = std::min<BYTE>(row[i + 1], 15);
    out[i / 2] = static_cast<std::uint8_t>(a | b << 4);
  }
  next_ = (next_ + 1) % capacity_;
}

void ScrollBack::pixelRow(int back, int y, BYTE* out) const {
  constexpr std::size_t kPacked = kRowPixels / 2;
  // The second modulo turns a negative slot positive: next_ 0, back 1 and capacity 100 give slot
  // 99.
  int slot = ((next_ - back) % capacity_ + capacity_) % capacity_;
  const std::uint8_t* in =
      packed_.data() + static_cast<std::size_t>(slot) * kPacked + y * SCREENWIDTH / 2;
  for (int x = 0; x < SCREENWIDTH; x += 2) {
    out[x] = in[x / 2] & 0x0F;
    out[x + 1] = in[x / 2] >> 4;
  }
}

}  // namespace platform
