// The text of the paper, for the transcript and the PDF's text layer: one table from glyph
// to characters for both sources, and the Braille of a row holding graphics.
#pragma once
#include <array>

#include "common/glyphs.h"
#include "paper/paperrow.h"

namespace zorppaper {

// Each glyph code's characters. Glyphs that look alike (the blanks 32 and 160) are one
// character, the lower code's: the screen's paper shows only how a cell looks, so a
// code the roll knows must read as the screen's would, or one printout would give two
// texts by the way it was read. Made from the font once it is loaded.
class GlyphText {
 public:
  GlyphText();
  // The lowest code of the glyphs that look like CODE's: the one both transcripts write.
  BYTE canonical(BYTE code) const { return as_[code]; }
  const common::GLYPHTEXT& utf8(BYTE code) const { return utf8_[code]; }
  const char32_t (&codePoints(BYTE code) const)[2] { return common::GLYPHCODEPOINTS[as_[code]]; }

 private:
  std::array<BYTE, 256> as_{};
  std::array<common::GLYPHTEXT, 256> utf8_{};
};

constexpr WORD kBrailleChars = kScreenPaperWidth / 2;  // 2 x 4 pixels a character

// A line of Braille of pixel rows TOP to TOP + 3 of ROW: for each of the 159 pairs of
// pixel columns its dots (the bits of U+2800 + dots).
void brailleLine(const BYTE* row, WORD top, BYTE* dots);

// The glyphs and the Braille of the screen's row ROW (their glyph codes, or -1 for a cell
// that shows none) into RECORD: its glyphs, and graphics when not every cell shows one.
void readScreenRow(const BYTE* row, PaperRow& record);

}  // namespace zorppaper
