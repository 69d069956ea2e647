// The PDF sink: the paper on pages, cut only between rows, inside a margin.
//
// The file is written as it goes, object by object (pdffile.h), so memory stays the same
// however many pages there are: the page objects are numbered by page, so the page list
// at the end is counted out rather than remembered. Each page holds:
// - the dots of exactly the rows it shows, as a 1-bit image mask painted in ink (with
//   --screen-colours, a black ground and two masks: the text's grey and the white);
// - the text of each row as invisible text (rendering mode 3) over it, in two fonts with
//   no visible glyphs whose codes map to Unicode: the 256 glyph codes, one cell wide, and
//   the 256 Braille patterns, two dots wide. It is the transcript's text, line by line.
#pragma once
#include <memory>
#include <string>

#include "paper/outputfile.h"
#include "paper/paperrow.h"
#include "paper/pdffile.h"
#include "paper/transcript.h"

namespace zorppaper {

struct PdfLook {
  PageOptions page;
  std::string title;  // the title, the log's file name when none was given
  bool screenColours = false;
  bool noGraphics = false;
  WORD paperWidth = kScreenPaperWidth;  // dots of a row that are paper
};

class PdfSink : public Sink {
 public:
  PdfSink(const std::string& name, bool force, const GlyphText& glyphs, PdfLook look);
  ~PdfSink() override;
  void begin() override;
  void row(const PaperRow& row) override;
  void end() override;
  void finish() override { file_.finish(); }
  std::vector<std::string> written() const override { return {file_.shown()}; }

 private:
  static constexpr int kMostRowsAPage = 256;
  static constexpr unsigned long kMaskBytes = 8ul * kMostRowsAPage * ((kScreenPaperWidth + 7) / 8);
  static constexpr unsigned long kLineRoom = 400;  // the operators of one line of text, at most
  static constexpr unsigned long kTextBytes = 2 * kLineRoom * kMostRowsAPage;
  // A page's streams: its content (the drawing and the text), each mask.
  static_assert(kTextBytes + 1024 <= kPdfStreamMost && kMaskBytes <= kPdfStreamMost);

  void putInfo();
  void putFont(unsigned long font, int width, int height);
  void putUnicode(unsigned long number, bool braille);
  void pack(const BYTE* pixels, BYTE* ink, BYTE* grey, BYTE* white) const;
  [[gnu::format(printf, 2, 3)]] void textOperators(const char* format, ...);
  void textLine(int font, int baseline, const BYTE* codes, WORD count);
  void rowText(const PaperRow& row, int top);
  void showPage();

  OutputFile file_;
  const GlyphText& glyphs_;
  PdfLook look_;
  std::unique_ptr<PdfFile> pdf_;
  // The page being gathered: its masks (ink, or grey and white), its text operators.
  std::unique_ptr<BYTE[]> masks_[2];
  int maskStride_ = 0;  // bytes of a pixel row of a mask: the paper's width
  std::unique_ptr<char[]> text_;
  unsigned long textLength_ = 0;
  int textFont_ = 0;      // the font the text operators last chose: 0 none, 1 cells, 2 Braille
  int textBaseline_ = 0;  // the baseline they last moved to, in dots below the top
  int rowsAPage_ = 0;
  int rowsHeld_ = 0;
  double dot_ = 0;  // points per screen pixel
  unsigned long pages_ = 0;
  unsigned long pageObjects_ = 0;  // objects a page takes: page, content, masks
};

}  // namespace zorppaper
