// What the terminal's cell mode needs to know of the font: which glyph of the loaded font
// a 6 x 8 cell of the frame shows, and the Unicode text of each glyph. The font is the
// programs': a program hands the display its lookup (use), and everything else in the
// displays sees nothing but the video segment. Without a lookup no cell shows a glyph.
#pragma once
#include <array>

#include "platform/types.h"

namespace platform::cellglyphs {

// A program's glyph lookup.
struct Lookup {
  // Files the glyphs of the font the program loaded; cheap when the font is unchanged,
  // so it may be called before every picture.
  void (*index)();
  // The code of the glyph that the cell whose top left pixel is (x, y) of `frame` (width
  // pixels a row) shows in the text colours, or -1.
  int (*codeOfCell)(const BYTE* frame, WORD width, WORD x, WORD y);
  // Each glyph's code points: one character, or a character and a combining mark; an
  // unused place is 0.
  const char32_t (*codePoints)[2];
};

// The lookup from now on (a program calls it before it runs).
void use(const Lookup& lookup);

// Files the glyphs of the font the programs loaded; cheap when the font is unchanged,
// so it may be called before every picture. Two glyphs that look alike (the two blanks,
// 32 and 160) give the lower code.
void index();

// The code of the glyph that the cell whose top left pixel is (x, y) of the 320-pixel-wide
// frame shows in the text colours (7 on 0), or -1: graphics, or a glyph partly overwritten.
int codeOfCell(const BYTE* frame, int x, int y);

// The code points glyph `code` shows: one character, or a character and a combining
// mark; an unused place is 0.
std::array<char32_t, 2> codePoints(BYTE code);

}  // namespace platform::cellglyphs
