// Turns the bytes a terminal sends into the key codes a PC BIOS gives: ESC followed
// within the ESC time by a printable character is ALT with that key, ESC [ and ESC O
// sequences are function and cursor keys, ESC alone is 27, DEL is Backspace (8). Where
// Alt's 8-bit form is on, 'x' + 128 and 's' + 128 are ALT-X and ALT-S.
#pragma once
#include <array>
#include <chrono>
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
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kCapacity = 4096;
  // How long an ESC waits for the key that makes it ALT (or for the rest of a sequence):
  // the time readline and tmux give it, so that ESC then x typed by hand is ALT-X.
  static constexpr std::chrono::milliseconds kEscTime{500};

  // Alt's 8-bit form: the key's code + 128 (a terminal whose locale is not UTF-8 sends
  // it for Alt) is taken as ALT for ALT-X and ALT-S.
  void setEightBitAlt(bool on) { eightBitAlt_ = on; }

  // Stores a byte that arrived at `at`; false when there is no room (the caller keeps it).
  bool feed(BYTE byte, Clock::time_point at = {});
  std::size_t room() const { return kCapacity - count_; }
  bool empty() const { return count_ == 0; }

  // Decodes the next key at `now`. An ESC that nothing followed within the ESC time is
  // 27, and an unfinished sequence is complete then; `ended`: no byte can follow, so
  // they are complete at once. False when the bytes so far can't be decoded yet, or
  // when nothing is left.
  bool next(BiosKey& key, Clock::time_point now, bool ended = false);
  // An ESC or an unfinished sequence waits for more bytes.
  bool waitingForMore() const;
  // When what waits for more bytes is complete without them.
  Clock::time_point completeAt() const { return count_ ? time(0) + kEscTime : Clock::time_point{}; }

 private:
  enum class Result { Key, Dropped, NeedMore };
  Result decode(BiosKey& key, std::size_t& used, bool timedOut) const;
  BYTE at(std::size_t i) const { return bytes_[(first_ + i) % kCapacity]; }
  Clock::time_point time(std::size_t i) const { return times_[(first_ + i) % kCapacity]; }
  void consume(std::size_t n);

  bool eightBitAlt_ = false;
  std::array<BYTE, kCapacity> bytes_{};
  std::array<Clock::time_point, kCapacity> times_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace platform
