// fontsheet FONT.DAT OUT.PNG [SCALE]: the whole font as a 16 x 16 sheet, drawn with the
// programs' own cell screen and written as their screenshots are, for reviewing glyphs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/cellscreen.h"
#include "platform/bios.h"
#include "platform/hostio/vgapng.h"

using namespace common;

namespace {

constexpr int kLeft = 5;  // cell columns: labels, then a glyph every third cell
constexpr int kTop = 2;   // cell rows: title and column labels

void drawAt(WORD column, WORD row, const char* text) {
  WHEREX = column;
  WHEREY = row;
  OUTSTRING(text);
}

// One glyph into a cell, pixel by pixel: codes 10 and 13 move the cursor when drawn as
// text, so the sheet draws every glyph this way.
void drawGlyph(WORD column, WORD row, int code) {
  for (WORD k = 0; k < 6; ++k) {
    for (WORD b = 0; b < 8; ++b) {
      bool lit = (FONTDATA[code][k] >> b) & 1;
      PUTPIXEL(static_cast<WORD>(6 * (column - 1) + k), static_cast<WORD>(8 * (row - 1) + b),
               lit ? TEXTCOLOUR : BACKCOLOUR);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fontsheet FONT.DAT OUT.PNG [SCALE]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  in.read(reinterpret_cast<char*>(FONTDATA), sizeof FONTDATA);
  if (in.gcount() != static_cast<std::streamsize>(sizeof FONTDATA)) {
    std::fprintf(stderr, "fontsheet: %s holds fewer than 1536 bytes\n", argv[1]);
    return 1;
  }
  ++FONTGENERATION;  // the glyph images are made from the font just read
  std::memset(VIDEOMEMORY, 0, VIDEOSEGMENTBYTES);
  static const char kHex[] = "0123456789ABCDEF";
  drawAt(1, 1, "FONT.DAT  codes 00-FF");
  for (int i = 0; i < 16; ++i) {
    char label[3] = {'_', kHex[i], 0};
    drawAt(static_cast<WORD>(kLeft + 3 * i), kTop, label + 1);
    char rowLabel[3] = {kHex[i], '_', 0};
    drawAt(1, static_cast<WORD>(kTop + 1 + i), rowLabel);
  }
  for (int code = 0; code < 256; ++code) {
    drawGlyph(static_cast<WORD>(kLeft + 3 * (code % 16)), static_cast<WORD>(kTop + 1 + code / 16),
              code);
  }
  int scale = argc > 3 ? std::atoi(argv[3]) : 3;
  if (!platform::writeScreenshot(argv[2], VIDEOMEMORY, scale)) {
    std::fprintf(stderr, "fontsheet: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
