/*
 * Forwards glyph questions to the one lookup installed with use(); until then its pointers are
 * null and the calls do nothing or answer that there is no glyph.
 */
#include "platform/host/displays/cellglyphs.h"

#include "platform/screen.h"

namespace platform::cellglyphs {

namespace {

Lookup g_lookup{};

}  // namespace

void use(const Lookup& lookup) { g_lookup = lookup; }

void index() {
  if (g_lookup.index) g_lookup.index();
}

int codeOfCell(const BYTE* frame, int x, int y) {
  if (!g_lookup.codeOfCell) return -1;
  // The casts to WORD need x and y to be non-negative.
  return g_lookup.codeOfCell(frame, SCREENWIDTH, static_cast<WORD>(x), static_cast<WORD>(y));
}

std::array<char32_t, 2> codePoints(BYTE code) {
  if (!g_lookup.codePoints) return {0, 0};
  return {g_lookup.codePoints[code][0], g_lookup.codePoints[code][1]};
}

}  // namespace platform::cellglyphs
