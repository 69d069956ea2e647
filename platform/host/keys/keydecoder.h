// Turns the bytes a terminal sends into the key codes a PC BIOS gives: ESC followed at
// once by a printable character is ALT with that key, ESC [ and ESC O sequences are
// function and cursor keys, ESC alone is 27, DEL is Backspace (8).
#pragma once
#include <array>
#include <cstddef>

#include "platform/types.h"

namespace platform {

struct BiosKey {
  CHAR character;  // 0 for an extended key
  BYTE scan;
};

// The scan code of ALT with a printable key, 0 when the PC has none.
BYTE altScanCode(CHAR key);

class KeyDecoder {
 public:
  static constexpr std::size_t kCapacity = 4096;

  // Stores bytes as they arrive; false when there is no room (the caller keeps them).
  bool feed(BYTE byte);
  std::size_t room() const { return kCapacity - count_; }
  bool empty() const { return count_ == 0; }

  // Decodes the next key. `timedOut` says that nothing more arrived within the ESC
  // timeout, so a lone ESC (or an unfinished sequence) is complete. False when the
  // bytes so far can't be decoded yet, or when nothing is left.
  bool next(BiosKey& key, bool timedOut);
  // An ESC or an unfinished sequence waits for more bytes.
  bool waitingForMore() const;

 private:
  enum class Result { Key, Dropped, NeedMore };
  Result decode(BiosKey& key, std::size_t& used, bool timedOut) const;
  BYTE at(std::size_t i) const { return bytes_[(first_ + i) % kCapacity]; }
  void consume(std::size_t n);

  std::array<BYTE, kCapacity> bytes_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace platform
