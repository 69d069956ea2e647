#include "paper/text.h"

namespace zorppaper {

void TextSink::put(const char* text, BYTE n, bool blank) {
  for (BYTE i = 0; i < n; ++i) line_[length_++] = text[i];
  if (!blank) kept_ = length_;
}

void TextSink::endLine() {
  line_[kept_] = '\n';
  file_.write(line_, kept_ + 1u);
  length_ = 0;
  kept_ = 0;
}

void TextSink::braille(const BYTE* row, WORD top) {
  BYTE dots[kBrailleChars];
  brailleLine(row, top, dots);
  for (BYTE d : dots) {
    // U+2800 + the dots in UTF-8.
    const char utf8[3] = {static_cast<char>(0xE2), static_cast<char>(0xA0 | (d >> 6)),
                          static_cast<char>(0x80 | (d & 0x3F))};
    put(utf8, 3, d == 0);
  }
  endLine();
}

void TextSink::row(const PaperRow& row) {
  if (row.graphics && !noGraphics_) {
    braille(row.pixels, 0);
    braille(row.pixels, 4);
    return;
  }
  for (BYTE k = 0; k < row.glyphCount; ++k) {
    BYTE code = glyphs_.canonical(row.glyphs[k]);
    const common::GLYPHTEXT& t = glyphs_.utf8(code);
    put(t.UTF8, t.LEN, code == ' ');
  }
  endLine();
}

}  // namespace zorppaper
