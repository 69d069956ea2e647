// The BIOS keyboard buffer: keys as (character, scan code) pairs, oldest first.
#pragma once
#include <array>
#include <cstddef>

#include "platform/types.h"

namespace platform {

class KeyboardBuffer {
 public:
  static constexpr std::size_t kCapacity = 16;  // the BIOS buffer holds 15 keys; one spare

  // Stores a key as the BIOS does; a full buffer drops it.
  bool push(CHAR character, BYTE scan = 0);
  bool pushExtended(BYTE scan) { return push(0, scan); }
  bool full() const { return count_ == kCapacity; }
  bool empty() const { return count_ == 0 && !pendingScan_; }
  std::size_t room() const { return kCapacity - count_; }

  // A code can be read: a stored key, or the scan code that follows an extended key's 0.
  bool ready() const { return pendingScan_ || count_ > 0; }
  // The next code: the character, or 0 for an extended key followed by its scan code.
  CHAR read();
  // An extended key `scan` is stored (not yet read).
  bool holdsExtended(BYTE scan) const;
  // Takes the first stored extended key `scan` out, the others keeping their order;
  // false when none is stored.
  bool removeExtended(BYTE scan);
  void clear();

 private:
  std::array<WORD, kCapacity> keys_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool pendingScan_ = false;
  BYTE scan_ = 0;
};

}  // namespace platform
