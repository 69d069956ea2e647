// The text sink: one line per row of the paper. A row of glyphs is their characters; a
// row holding graphics is two lines of Braille of its dots, 2 x 4 pixels a character, or
// with --no-graphics the characters of its glyphs. Trailing blanks are left out.
#pragma once
#include "paper/outputfile.h"
#include "paper/paperrow.h"
#include "paper/transcript.h"

namespace zorppaper {

class TextSink : public Sink {
 public:
  TextSink(const std::string& name, bool force, const GlyphText& glyphs, bool noGraphics)
      : file_(name, OutputKind::Text, force), glyphs_(glyphs), noGraphics_(noGraphics) {}
  void row(const PaperRow& row) override;
  void finish() override { file_.finish(); }
  std::vector<std::string> written() const override { return {file_.shown()}; }

 private:
  void put(const char* text, BYTE n, bool blank);
  void braille(const BYTE* row, WORD top);
  void endLine();

  OutputFile file_;
  const GlyphText& glyphs_;
  bool noGraphics_;
  char line_[kBrailleChars * 3 + 1];  // the longest line: 159 Braille characters, UTF-8
  WORD length_ = 0;
  WORD kept_ = 0;  // the length without trailing blanks
};

}  // namespace zorppaper
