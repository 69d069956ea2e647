#include "platform/host/keys/keydecoder.h"

#include "platform/scancodes.h"

namespace platform {

namespace {

constexpr BYTE ESC = 27;

BYTE cursorScan(BYTE final) {
  switch (final) {
    case 'A':
      return SCANUP;
    case 'B':
      return SCANDOWN;
    case 'C':
      return SCANRIGHT;
    case 'D':
      return SCANLEFT;
    case 'H':
      return SCANHOME;
    case 'F':
      return SCANEND;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<BYTE>(SCANF1 + (final - 'P'));
    case 'Z':
      return SCANSHIFTTAB;
    default:
      return 0;
  }
}

// The numbers skip 16, so F1 to F5 and F6 to F10 are separate runs: 17 gives SCANF1 + 5, which is
// F6. An unknown number gives 0, and decode() drops the sequence.
BYTE tildeScan(int code) {
  switch (code) {
    case 1:
    case 7:
      return SCANHOME;
    case 2:
      return SCANINS;
    case 3:
      return SCANDEL;
    case 4:
    case 8:
      return SCANEND;
    case 5:
      return SCANPGUP;
    case 6:
      return SCANPGDN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<BYTE>(SCANF1 + (code - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<BYTE>(SCANF1 + 5 + (code - 17));
    case 23:
      return SCANF11;
    case 24:
      return SCANF12;
    default:
      return 0;
  }
}

}  // namespace

BYTE altScanCode(CHAR key) {
  // Each row of the keyboard, from the key its scan codes count up from; the key left
  // of Z (backslash) comes just before Z's row.
  struct Row {
    const char* keys;
    BYTE first;
  };
  // A key's place in its string is added to the row's first code: 'e' is at 2, so SCANALTQ + 2.
  // Backslash at 0 takes SCANALTZ - 1, which puts 'z' on SCANALTZ. Inserting or reordering
  // characters shifts every code after them.
  static constexpr Row kRows[] = {{"qwertyuiop[]", SCANALTQ},
                                  {"asdfghjkl;'`", SCANALTA},
                                  {"\\zxcvbnm,./", SCANALTZ - 1},
                                  {"123456789", SCANALT1}};
  if (key >= 'A' && key <= 'Z') key = static_cast<CHAR>(key - 'A' + 'a');
  for (const Row& row : kRows) {
    for (int i = 0; row.keys[i]; ++i) {
      if (key == static_cast<CHAR>(row.keys[i])) return static_cast<BYTE>(row.first + i);
    }
  }
  switch (key) {
    case '0':
      return SCANALT0;
    case '-':
      return SCANALTMINUS;
    case '=':
      return SCANALTEQUALS;
    default:
      return 0;
  }
}

bool KeyDecoder::feed(BYTE byte, Clock::time_point at) {
  if (count_ == kCapacity) return false;
  bytes_[(first_ + count_) % kCapacity] = byte;
  times_[(first_ + count_) % kCapacity] = at;
  ++count_;
  return true;
}

// n must not exceed count_, which is unsigned and would wrap.
void KeyDecoder::consume(std::size_t n) {
  first_ = (first_ + n) % kCapacity;
  count_ -= n;
}

KeyDecoder::Result KeyDecoder::decode(BiosKey& key, std::size_t& used, bool timedOut) const {
  BYTE b = at(0);
  used = 1;
  if (b != ESC) {
    BYTE plain = static_cast<BYTE>(b & 0x7F);
    if (eightBitAlt_ && (b & 0x80) &&
        (plain == 'x' || plain == 'X' || plain == 's' || plain == 'S')) {
      key = {0, altScanCode(plain)};
      return Result::Key;
    }
    key = {b == 127 ? static_cast<CHAR>(8) : b, 0};
    return Result::Key;
  }
  // An ESC that the next byte followed only after the ESC time is ESC alone: the Escape
  // key, then whatever was typed later.
  if (count_ == 1 || time(1) - time(0) >= kEscTime) {
    if (count_ == 1 && !timedOut) return Result::NeedMore;
    key = {ESC, 0};
    return Result::Key;
  }
  BYTE second = at(1);
  bool sequence = second == '[' || second == 'O';
  if (!sequence || (count_ == 2 && timedOut)) {
    // ESC and a printable key: ALT with that key. ESC ESC gives one ESC.
    BYTE scan = (second >= 0x20 && second < 0x7F) ? altScanCode(second) : 0;
    if (scan == 0) {
      key = {ESC, 0};
      return Result::Key;
    }
    used = 2;
    key = {0, scan};
    return Result::Key;
  }
  if (second == 'O') {
    if (count_ < 3) return Result::NeedMore;
    used = 3;
    BYTE scan = cursorScan(at(2));
    if (!scan) return Result::Dropped;
    key = {0, scan};
    return Result::Key;
  }
  // ESC [ parameters intermediates final; the Linux console sends ESC [ [ A..E for F1..F5.
  std::size_t i = 2;
  if (i < count_ && at(i) == '[') {
    if (count_ < 4) return timedOut ? (used = count_, Result::Dropped) : Result::NeedMore;
    used = 4;
    BYTE f = at(3);
    if (f < 'A' || f > 'E') return Result::Dropped;
    key = {0, static_cast<BYTE>(SCANF1 + (f - 'A'))};
    return Result::Key;
  }
  int firstParam = -1;
  int value = 0;
  bool firstDone = false;
  while (i < count_) {
    BYTE c = at(i);
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 999) value = 999;
    } else if (c == ';' && !firstDone) {
      firstParam = value;
      firstDone = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      if (!firstDone) firstParam = value;
      used = i + 1;
      BYTE scan = c == '~' ? tildeScan(firstParam) : cursorScan(c);
      if (!scan) return Result::Dropped;
      key = {0, scan};
      return Result::Key;
    } else if (c < 0x20 || c > 0x3F) {
      // Not a sequence after all: drop what was read of it.
      used = i;
      return Result::Dropped;
    }
    ++i;
  }
  if (timedOut) {
    used = count_;
    return Result::Dropped;
  }
  return Result::NeedMore;
}

bool KeyDecoder::next(BiosKey& key, Clock::time_point now, bool ended) {
  while (count_ > 0) {
    bool timedOut = ended || now - time(0) >= kEscTime;
    std::size_t used = 0;
    Result r = decode(key, used, timedOut);
    if (r == Result::NeedMore) return false;
    consume(used);
    if (r == Result::Key) return true;
  }
  return false;
}

bool KeyDecoder::waitingForMore() const {
  if (count_ == 0) return false;
  BiosKey key{};
  std::size_t used = 0;
  // A trial run: decode() changes nothing in the buffer, and the key it may find is thrown away.
  return decode(key, used, false) == Result::NeedMore;
}

}  // namespace platform
