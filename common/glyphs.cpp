#include "common/glyphs.h"

#include <array>
#include <cstdint>

namespace common {

namespace {

constexpr GLYPHTEXT ENCODE(const char32_t (&CODEPOINTS)[2]) {
  GLYPHTEXT T{};
  for (char32_t C : CODEPOINTS) {
    if (C == 0) break;
    if (C < 0x80) {
      T.UTF8[T.LEN++] = static_cast<char>(C);
    } else if (C < 0x800) {
      T.UTF8[T.LEN++] = static_cast<char>(0xC0 | (C >> 6));
      T.UTF8[T.LEN++] = static_cast<char>(0x80 | (C & 0x3F));
    } else {
      // Every glyph's characters lie in the Basic Multilingual Plane.
      T.UTF8[T.LEN++] = static_cast<char>(0xE0 | (C >> 12));
      T.UTF8[T.LEN++] = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      T.UTF8[T.LEN++] = static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return T;
}

std::array<GLYPHTEXT, 256> BUILDUTF8() {
  std::array<GLYPHTEXT, 256> TABLE{};
  for (int N = 0; N < 256; ++N) TABLE[N] = ENCODE(GLYPHCODEPOINTS[N]);
  return TABLE;
}

// An open-addressed hash table of the 256 glyphs, keyed by their 48 bits: a cell is
// named in one or two probes. A slot holds its code plus 1, 0 when free.
constexpr WORD SLOTS = 1024;
unsigned long long SLOTKEY[SLOTS];
WORD SLOTCODE[SLOTS];

unsigned long long KEYOF(const BYTE COLUMNS[6]) {
  unsigned long long KEY = 0;
  for (int K = 0; K < 6; ++K) KEY |= static_cast<unsigned long long>(COLUMNS[K]) << (8 * K);
  return KEY;
}

WORD SLOTOF(unsigned long long KEY) {
  return static_cast<WORD>((KEY * 0x9E3779B97F4A7C15ull) >> 54);  // the top 10 bits
}

}  // namespace

// Built before main from the generated table, which is constant-initialised.
const std::array<GLYPHTEXT, 256> GLYPHUTF8 = BUILDUTF8();

namespace {

// The font generation last filed (0: none).
std::uint32_t FILEDGENERATION;

}  // namespace

void INDEXGLYPHS() {
  if (FILEDGENERATION == FONTGENERATION) return;
  FILEDGENERATION = FONTGENERATION;
  for (WORD S = 0; S < SLOTS; ++S) SLOTCODE[S] = 0;
  for (int N = 0; N < 256; ++N) {
    unsigned long long KEY = KEYOF(FONTDATA[N]);
    WORD S = SLOTOF(KEY);
    while (SLOTCODE[S] != 0 && SLOTKEY[S] != KEY) S = static_cast<WORD>((S + 1) % SLOTS);
    if (SLOTCODE[S] != 0) continue;  // a look-alike of a lower code
    SLOTKEY[S] = KEY;
    SLOTCODE[S] = static_cast<WORD>(N + 1);
  }
}

int GLYPHOFCOLUMNS(const BYTE COLUMNS[6]) {
  unsigned long long KEY = KEYOF(COLUMNS);
  for (WORD S = SLOTOF(KEY);; S = static_cast<WORD>((S + 1) % SLOTS)) {
    if (SLOTCODE[S] == 0) return -1;
    if (SLOTKEY[S] == KEY) return SLOTCODE[S] - 1;
  }
}

int GLYPHOFCELL(const BYTE* ROWS, WORD WIDTH, WORD X, WORD Y) {
  BYTE COLUMNS[6] = {};
  for (int B = 0; B < 8; ++B) {
    const BYTE* P = ROWS + static_cast<unsigned>(Y + B) * WIDTH + X;
    for (int K = 0; K < 6; ++K) {
      if (P[K] == TEXTCOLOUR) {
        COLUMNS[K] = static_cast<BYTE>(COLUMNS[K] | (1 << B));
      } else if (P[K] != BACKCOLOUR) {
        return -1;
      }
    }
  }
  return GLYPHOFCOLUMNS(COLUMNS);
}

}  // namespace common
