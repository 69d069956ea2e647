#include "paper/pdf.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "version.h"

namespace zorppaper {

using namespace common;

namespace {

// The margin, in dots: about half an inch. The page is a whole number of dots wide and
// the printout starts a whole number of dots from its top left corner, so that at a
// resolution of a whole number of pixels a dot, every dot falls on whole pixels.
constexpr int kMargin = 22;

// Objects by number: the fixed ones, then each page's from kFirstPageObject on.
enum : unsigned long {
  kCatalogObject = 1,
  kPagesObject,
  kInfoObject,
  kCellFontObject,
  kCellGlyphObject,
  kCellUnicodeObject,
  kBrailleFontObject,
  kBrailleGlyphObject,
  kBrailleUnicodeObject,
  kFontsObject,
  kFirstPageObject
};

}  // namespace

PdfSink::PdfSink(const std::string& name, bool force, const GlyphText& glyphs, PdfLook look)
    : file_(name, OutputKind::Pdf, force), glyphs_(glyphs), look_(std::move(look)) {}

PdfSink::~PdfSink() = default;

void PdfSink::putInfo() {
  pdf_->object(kInfoObject);
  pdf_->print("<< /Title ");
  pdf_->textString(look_.title);
  std::time_t now = std::time(nullptr);
  std::tm utc;
  gmtime_r(&now, &utc);
  char date[32];
  std::strftime(date, sizeof date, "D:%Y%m%d%H%M%SZ", &utc);
  pdf_->print("\n/Creator (zorppaper %s) /Producer (zorppaper %s)\n/CreationDate (%s) >>\nendobj\n",
              ZORPVERSION, ZORPVERSION, date);
}

// A font of 256 codes that draws nothing: each code WIDTH dots wide, HEIGHT high.
void PdfSink::putFont(unsigned long font, int width, int height) {
  pdf_->object(font);
  pdf_->print("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 %d %d]\n", width, height);
  pdf_->print("/FontMatrix [%g 0 0 %g 0 0] /FirstChar 0 /LastChar 255\n", 1.0 / height,
              1.0 / height);
  pdf_->print("/Encoding << /Type /Encoding /Differences [0");
  for (int c = 0; c < 256; ++c) pdf_->print(c % 16 ? " /c%02X" : "\n/c%02X", c);
  pdf_->print("] >>\n/CharProcs <<");
  for (int c = 0; c < 256; ++c)
    pdf_->print(c % 8 ? " /c%02X %lu 0 R" : "\n/c%02X %lu 0 R", c, font + 1);
  pdf_->print(" >>\n/Widths [");
  for (int c = 0; c < 256; ++c) pdf_->print(c % 32 ? " %d" : "\n%d", width);
  pdf_->print("]\n/Resources << >> /ToUnicode %lu 0 R >>\nendobj\n", font + 2);
  char glyph[16];
  int n = std::snprintf(glyph, sizeof glyph, "%d 0 d0\n", width);
  pdf_->stream(font + 1, "", pdf_->compress(glyph, static_cast<unsigned long>(n)));
}

// The map from the font's codes to Unicode: each glyph code's characters as the
// transcript has them, or (BRAILLE) the Braille pattern of its dots.
void PdfSink::putUnicode(unsigned long number, bool braille) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
      "def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  if (braille) {
    map += "1 beginbfrange\n<00> <FF> <2800>\nendbfrange\n";
  } else {
    for (int c = 0; c < 256; ++c) {
      if (c % 64 == 0) map += "64 beginbfchar\n";
      char entry[8];
      std::snprintf(entry, sizeof entry, "<%02X> <", c);
      map += entry;
      for (char32_t code : glyphs_.codePoints(static_cast<BYTE>(c))) {
        char hex[9];
        if (code != 0 && pdfUtf16(code, hex) > 0) map += hex;
      }
      map += ">\n";
      if (c % 64 == 63) map += "endbfchar\n";
    }
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  pdf_->stream(number, "", pdf_->compress(map.data(), map.size()));
}

static_assert(std::endian::native == std::endian::little,
              "pixels are read eight to a word, low byte first");

// One pixel row of the paper as mask bits, first pixel highest: a set bit for each pixel
// that is not background, or with screen colours in GREY each pixel in the text colour
// and in WHITE each other pixel that is not background.
void PdfSink::pack(const BYTE* pixels, BYTE* ink, BYTE* grey, BYTE* white) const {
  constexpr unsigned long long kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr unsigned long long kLows = 0x0101010101010101ull;
  constexpr unsigned long long kBacks = kLows * BACKCOLOUR;
  constexpr unsigned long long kTexts = kLows * TEXTCOLOUR;
  const WORD width = look_.paperWidth;
  for (WORD x = 0; x < width; x += 8) {
    unsigned long long v;
    std::memcpy(&v, pixels + x, 8);
    unsigned long long b = v ^ kBacks;
    unsigned long long notBack = ((((b & kLow7) + kLow7) | b) >> 7) & kLows;  // exact per byte
    BYTE keep = x + 8 > width ? static_cast<BYTE>(0xFF << (x + 8 - width)) : 0xFF;
    if (ink) {
      ink[x / 8] = static_cast<BYTE>(((notBack * 0x8040201008040201ull) >> 56) & keep);
      continue;
    }
    unsigned long long t = v ^ kTexts;
    unsigned long long notText = ((((t & kLow7) + kLow7) | t) >> 7) & kLows;
    grey[x / 8] = static_cast<BYTE>((((notText ^ kLows) * 0x8040201008040201ull) >> 56) & keep);
    white[x / 8] = static_cast<BYTE>((((notBack & notText) * 0x8040201008040201ull) >> 56) & keep);
  }
}

void PdfSink::textOperators(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text_.get() + textLength_, kTextBytes - textLength_, format, args);
  va_end(args);
  textLength_ += static_cast<unsigned long>(n);
}

// One line of invisible text: CODES in FONT, its baseline BASELINE dots below the top.
void PdfSink::textLine(int font, int baseline, const BYTE* codes, WORD count) {
  if (count == 0) return;
  if (font != textFont_) textOperators(font == 1 ? "/F1 8 Tf\n" : "/F2 4 Tf\n");
  textFont_ = font;
  // Each line moved to from the one before (the first from the top): the same few moves
  // over and over, which compress to next to nothing.
  textOperators("0 %d Td (", textBaseline_ - baseline);
  textBaseline_ = baseline;
  // The codes as bytes of a literal string: the delimiters, the escape and the line ends
  // (which a reader would take as a plain line end) escaped.
  char* text = text_.get();
  for (WORD i = 0; i < count; ++i) {
    BYTE c = codes[i];
    if (c == '(' || c == ')' || c == '\\' || c == '\r' || c == '\n') {
      text[textLength_++] = '\\';
      c = c == '\r' ? 'r' : c == '\n' ? 'n' : c;
    }
    text[textLength_++] = static_cast<char>(c);
  }
  textOperators(") Tj\n");
}

// The row's text, as the transcript has it: the glyphs' codes, or two lines of Braille
// for a row holding graphics (with --no-graphics its glyphs only); trailing blanks left out.
void PdfSink::rowText(const PaperRow& row, int top) {
  BYTE line[kBrailleChars];
  WORD kept = 0;
  if (row.graphics && !look_.noGraphics) {
    for (WORD half = 0; half < 2; ++half) {
      kept = 0;
      brailleLine(row.pixels, static_cast<WORD>(4 * half), line);
      for (WORD c = 0; c < kBrailleChars; ++c) {
        if (line[c] != 0) kept = static_cast<WORD>(c + 1);
      }
      textLine(2, top + 4 * half + 4, line, kept);
    }
    return;
  }
  for (BYTE k = 0; k < row.glyphCount; ++k) {
    line[k] = glyphs_.canonical(row.glyphs[k]);
    if (line[k] != ' ') kept = static_cast<WORD>(k + 1);
  }
  textLine(1, top + 8, line, kept);
}

void PdfSink::showPage() {
  const unsigned long page = kFirstPageObject + pages_ * pageObjects_;
  const int height = 8 * rowsHeld_;
  const int width = look_.paperWidth;
  char w[32];
  char h[32];
  pdf_->object(page);
  pdf_->print("<< /Type /Page /Parent %lu 0 R /MediaBox [0 0 %s %s]\n", kPagesObject,
              pdfPoints(look_.page.width, w), pdfPoints(look_.page.height, h));
  pdf_->print("/Resources << /Font %lu 0 R /XObject << /I0 %lu 0 R", kFontsObject, page + 2);
  if (look_.screenColours) pdf_->print(" /I1 %lu 0 R", page + 3);
  pdf_->print(" >> >>\n/Contents %lu 0 R >>\nendobj\n", page + 1);

  // In dots, from the printout's top left corner, y upwards; the masks first, then the text.
  char draw[512];
  int n = std::snprintf(draw, sizeof draw, "q %.9f 0 0 %.9f %.9f %.9f cm\n", dot_, dot_,
                        kMargin * dot_, look_.page.height - kMargin * dot_);
  if (look_.screenColours) {
    n += std::snprintf(draw + n, sizeof draw - n,
                       "0 g 0 %d %d %d re f\nq %d 0 0 %d 0 %d cm 0.66667 g /I0 Do 1 g /I1 Do Q\n",
                       -height, width, height, width, height, -height);
  } else {
    n += std::snprintf(draw + n, sizeof draw - n, "q %d 0 0 %d 0 %d cm 0 g /I0 Do Q\n", width,
                       height, -height);
  }
  if (textLength_ > 0) {
    n += std::snprintf(draw + n, sizeof draw - n, "BT 3 Tr\n");
    textOperators("ET\n");
  }
  textOperators("Q\n");
  pdf_->stream(page + 1, "",
               pdf_->compress(draw, static_cast<unsigned long>(n), text_.get(), textLength_));

  char mask[160];
  std::snprintf(mask, sizeof mask,
                "/Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true\n"
                "/BitsPerComponent 1 /Decode [1 0] ",
                width, height);
  for (unsigned long m = 0; m < (look_.screenColours ? 2u : 1u); ++m)
    pdf_->stream(page + 2 + m, mask,
                 pdf_->compressRows(masks_[m].get(), static_cast<unsigned long>(maskStride_),
                                    static_cast<unsigned long>(height)));

  ++pages_;
  rowsHeld_ = 0;
  textLength_ = 0;
  textFont_ = 0;
  textBaseline_ = 0;
}

void PdfSink::begin() {
  maskStride_ = (look_.paperWidth + 7) / 8;
  dot_ = look_.page.width / (look_.paperWidth + 2 * kMargin);
  rowsAPage_ = static_cast<int>((look_.page.height / dot_ - 2 * kMargin) / 8);
  if (rowsAPage_ < 1) rowsAPage_ = 1;
  if (rowsAPage_ > kMostRowsAPage) rowsAPage_ = kMostRowsAPage;
  pageObjects_ = look_.screenColours ? 4 : 3;
  for (auto& m : masks_) m = std::make_unique<BYTE[]>(kMaskBytes);
  text_ = std::make_unique<char[]>(kTextBytes);
  pdf_ = std::make_unique<PdfFile>(file_);
  pdf_->object(kCatalogObject);
  pdf_->print("<< /Type /Catalog /Pages %lu 0 R >>\nendobj\n", kPagesObject);
  putInfo();
  putFont(kCellFontObject, 6, 8);
  putUnicode(kCellUnicodeObject, false);
  putFont(kBrailleFontObject, 2, 4);
  putUnicode(kBrailleUnicodeObject, true);
  pdf_->object(kFontsObject);
  pdf_->print("<< /F1 %lu 0 R /F2 %lu 0 R >>\nendobj\n", kCellFontObject, kBrailleFontObject);
}

void PdfSink::row(const PaperRow& row) {
  unsigned long at = 8ul * rowsHeld_ * maskStride_;
  for (WORD y = 0; y < 8; ++y, at += maskStride_) {
    const BYTE* pixels = row.pixels + y * SCREENWIDTH;
    if (look_.screenColours) {
      pack(pixels, nullptr, masks_[0].get() + at, masks_[1].get() + at);
    } else {
      pack(pixels, masks_[0].get() + at, nullptr, nullptr);
    }
  }
  rowText(row, 8 * rowsHeld_);
  if (++rowsHeld_ == rowsAPage_) showPage();
}

void PdfSink::end() {
  if (rowsHeld_ > 0) showPage();
  pdf_->object(kPagesObject);
  pdf_->print("<< /Type /Pages /Count %lu /Kids [", pages_);
  for (unsigned long p = 0; p < pages_; ++p)
    pdf_->print(p % 8 ? " %lu 0 R" : "\n%lu 0 R", kFirstPageObject + p * pageObjects_);
  pdf_->print("] >>\nendobj\n");
  pdf_->end(kFirstPageObject + pages_ * pageObjects_, kCatalogObject, kInfoObject);
}

}  // namespace zorppaper
