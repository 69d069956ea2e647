#include "platform/host/displays/cellglyphs.h"

#include <cstring>

#include "common/cellscreen.h"
#include "platform/screen.h"

namespace platform::cellglyphs {

namespace {

// An open-addressed table of the 256 glyphs keyed by their 48 bits; a slot holds its
// code plus 1, 0 when free. Rebuilt when the loaded font differs from the one filed.
constexpr unsigned kSlots = 1024;
unsigned long long g_key[kSlots];
unsigned short g_code[kSlots];
BYTE g_filed[256][6];
bool g_indexed = false;

unsigned long long keyOf(const BYTE columns[6]) {
  unsigned long long key = 0;
  for (int k = 0; k < 6; ++k) key |= static_cast<unsigned long long>(columns[k]) << (8 * k);
  return key;
}

unsigned slotOf(unsigned long long key) {
  return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> 54);  // the top 10 bits
}

int codeOfColumns(const BYTE columns[6]) {
  unsigned long long key = keyOf(columns);
  for (unsigned s = slotOf(key);; s = (s + 1) % kSlots) {
    if (g_code[s] == 0) return -1;
    if (g_key[s] == key) return g_code[s] - 1;
  }
}

// The symbols of codes 128 to 159; below them ASCII and the control pictures, above
// them Latin-1.
constexpr char32_t kSymbols[32][2] = {
    {0x2220}, {0x0078, 0x0304}, {0x2207}, {0x221A}, {0x222B}, {0x03A3}, {0x25B8}, {0x03C0},
    {0x2202}, {0x2264},         {0x2265}, {0x2260}, {0x03B1}, {0x2192}, {0x2190}, {0x2193},
    {0x2191}, {0x03B3},         {0x03B4}, {0x03B5}, {0x03B7}, {0x03B8}, {0x03BB}, {0x03C1},
    {0x03C3}, {0x03C4},         {0x03C9}, {0x0394}, {0x03A0}, {0x03A9}, {0x25A0}, {0x221E},
};

}  // namespace

void index() {
  if (g_indexed && std::memcmp(g_filed, FONTDATA, sizeof g_filed) == 0) return;
  std::memcpy(g_filed, FONTDATA, sizeof g_filed);
  std::memset(g_code, 0, sizeof g_code);
  for (int n = 0; n < 256; ++n) {
    unsigned long long key = keyOf(g_filed[n]);
    unsigned s = slotOf(key);
    while (g_code[s] != 0 && g_key[s] != key) s = (s + 1) % kSlots;
    if (g_code[s] != 0) continue;  // a look-alike of a lower code
    g_key[s] = key;
    g_code[s] = static_cast<unsigned short>(n + 1);
  }
  g_indexed = true;
}

int codeOfCell(const BYTE* frame, int x, int y) {
  BYTE columns[6] = {};
  for (int b = 0; b < 8; ++b) {
    const BYTE* p = frame + (y + b) * SCREENWIDTH + x;
    for (int k = 0; k < 6; ++k) {
      if (p[k] == TEXTCOLOUR) {
        columns[k] = static_cast<BYTE>(columns[k] | (1 << b));
      } else if (p[k] != BACKCOLOUR) {
        return -1;
      }
    }
  }
  return codeOfColumns(columns);
}

std::array<char32_t, 2> codePoints(BYTE code) {
  if (code < 32) return {static_cast<char32_t>(0x2400 + code), 0};
  if (code == 127) return {0x2421, 0};
  if (code >= 128 && code < 160) return {kSymbols[code - 128][0], kSymbols[code - 128][1]};
  return {static_cast<char32_t>(code), 0};
}

}  // namespace platform::cellglyphs
