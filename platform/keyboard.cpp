#include "platform/keyboard.h"

namespace platform {

bool KeyboardBuffer::push(CHAR character, BYTE scan) {
  if (full()) return false;
  keys_[(first_ + count_) % kCapacity] = static_cast<WORD>(scan << 8 | character);
  ++count_;
  return true;
}

CHAR KeyboardBuffer::read() {
  if (pendingScan_) {
    pendingScan_ = false;
    return scan_;
  }
  if (count_ == 0) return 0;
  WORD key = keys_[first_];
  first_ = (first_ + 1) % kCapacity;
  --count_;
  CHAR character = static_cast<CHAR>(key & 0xFF);
  if (character == 0) {
    // The key has left the ring already; its scan code waits in scan_.
    pendingScan_ = true;
    scan_ = static_cast<BYTE>(key >> 8);
  }
  return character;
}

bool KeyboardBuffer::holdsExtended(BYTE scan) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (keys_[(first_ + i) % kCapacity] == static_cast<WORD>(scan << 8)) return true;
  }
  return false;
}

bool KeyboardBuffer::removeExtended(BYTE scan) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (keys_[(first_ + i) % kCapacity] != static_cast<WORD>(scan << 8)) continue;
    for (std::size_t j = i; j + 1 < count_; ++j)
      keys_[(first_ + j) % kCapacity] = keys_[(first_ + j + 1) % kCapacity];
    --count_;
    return true;
  }
  return false;
}

void KeyboardBuffer::clear() {
  first_ = count_ = 0;
  pendingScan_ = false;
}

}  // namespace platform
