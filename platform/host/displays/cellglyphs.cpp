#include "platform/host/displays/cellglyphs.h"

#include <cstdint>

#include "common/glyphs.h"
#include "platform/screen.h"

namespace platform::cellglyphs {

using namespace common;

namespace {

// The font generation last filed: the lookup is built again only when the font changed.
std::uint32_t g_filed = 0;

}  // namespace

void index() {
  if (g_filed == FONTGENERATION) return;
  INDEXGLYPHS();
  g_filed = FONTGENERATION;
}

int codeOfCell(const BYTE* frame, int x, int y) {
  return GLYPHOFCELL(frame, SCREENWIDTH, static_cast<WORD>(x), static_cast<WORD>(y));
}

std::array<char32_t, 2> codePoints(BYTE code) {
  return {GLYPHCODEPOINTS[code][0], GLYPHCODEPOINTS[code][1]};
}

}  // namespace platform::cellglyphs
