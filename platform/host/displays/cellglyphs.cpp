#include "platform/host/displays/cellglyphs.h"

#include <cstring>

#include "common/glyphs.h"
#include "platform/screen.h"

namespace platform::cellglyphs {

using namespace common;

namespace {

// The font last filed: the lookup is built again only when the programs load another.
BYTE g_filed[256][6];
bool g_indexed = false;

}  // namespace

void index() {
  if (g_indexed && std::memcmp(g_filed, FONTDATA, sizeof g_filed) == 0) return;
  std::memcpy(g_filed, FONTDATA, sizeof g_filed);
  INDEXGLYPHS();
  g_indexed = true;
}

int codeOfCell(const BYTE* frame, int x, int y) {
  return GLYPHOFCELL(frame, SCREENWIDTH, static_cast<WORD>(x), static_cast<WORD>(y));
}

std::array<char32_t, 2> codePoints(BYTE code) {
  return {GLYPHCODEPOINTS[code][0], GLYPHCODEPOINTS[code][1]};
}

}  // namespace platform::cellglyphs
