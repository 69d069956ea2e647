// The Unicode text each glyph shows, and the way back from what a cell shows to the code
// of its glyph (for text transcripts and the terminal's cell mode).
#pragma once
#include <array>

#include "common/cellscreen.h"
#include "platform/types.h"

namespace common {

// The code points of glyph n, from the font source: one character, or a character and
// a combining mark; an unused place is 0. Generated from font/font.txt at build time.
extern const char32_t GLYPHCODEPOINTS[256][2];

// The UTF-8 form of each glyph's code points, built once from GLYPHCODEPOINTS.
struct GLYPHTEXT {
  BYTE LEN;
  char UTF8[7];
};
extern const std::array<GLYPHTEXT, 256> GLYPHUTF8;

// Files the glyphs of FONTDATA for GLYPHOFCOLUMNS; run after the font is loaded, and
// cheap while FONTGENERATION is the one filed. Two glyphs that look alike (the blanks 32
// and 160) give the lower code.
void INDEXGLYPHS();

// The code whose glyph has these six column bytes, or -1 when none has.
int GLYPHOFCOLUMNS(const BYTE COLUMNS[6]);

// The code of the glyph that the cell at pixel (X, Y) of ROWS (WIDTH pixels a row) shows
// in the text colours, or -1: a cell holding graphics pixels or part of a glyph.
int GLYPHOFCELL(const BYTE* ROWS, WORD WIDTH, WORD X, WORD Y);

}  // namespace common
