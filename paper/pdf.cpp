// The PDF sink: the paper on pages, cut only between cell rows, inside a margin.
//
// The file is written as it goes, object by object (pdffile.h), so memory stays the same
// however many pages there are: the page objects are numbered by page, so the page list
// at the end is counted out rather than remembered. Each page holds:
// - the dots of exactly the rows it shows, as a 1-bit image mask painted in ink (with
//   --screen-colours, a black ground and two masks: the text's grey and the white);
// - the text of each row as invisible text (rendering mode 3) over it, in two fonts with
//   no visible glyphs whose codes map to Unicode: the 256 glyph codes, one cell wide, and
//   the 256 Braille patterns, two dots wide. It is the transcript's text, line by line.
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/glyphs.h"
#include "paper/pdffile.h"
#include "paper/roll.h"
#include "paper/zorppaper.h"
#include "version.h"

namespace zorppaper {

namespace {

// The margin, in dots: about half an inch. The page is a whole number of dots wide and
// the printout starts a whole number of dots from its top left corner, so that at a
// resolution of a whole number of pixels a dot, every dot falls on whole pixels.
constexpr int MARGIN = 22;
constexpr int MAXROWSPERPAGE = 256;
constexpr unsigned long MASKBYTES = 8ul * MAXROWSPERPAGE * ((SCREENPAPERWIDTH + 7) / 8);
constexpr unsigned long LINEROOM = 400;  // the operators of one line of text, at most
constexpr unsigned long TEXTBYTES = 2 * LINEROOM * MAXROWSPERPAGE;
// A page's streams: its content (the drawing and the text), each mask.
static_assert(TEXTBYTES + 1024 <= PDFSTREAMMOST && MASKBYTES <= PDFSTREAMMOST);
constexpr WORD BRAILLECHARS = SCREENPAPERWIDTH / 2;

// Objects by number: the fixed ones, then each page's from FIRSTPAGEOBJECT on.
enum : unsigned long {
  CATALOGOBJECT = 1,
  PAGESOBJECT,
  INFOOBJECT,
  CELLFONTOBJECT,
  CELLGLYPHOBJECT,
  CELLUNICODEOBJECT,
  BRAILLEFONTOBJECT,
  BRAILLEGLYPHOBJECT,
  BRAILLEUNICODEOBJECT,
  FONTSOBJECT,
  FIRSTPAGEOBJECT
};

// The page being gathered: its masks (ink, or grey and white), its text operators.
BYTE MASKS[2][MASKBYTES];
int MASKSTRIDE;  // bytes of a pixel row of a mask: the paper's width (the screen's or the roll's)
char TEXT[TEXTBYTES];
unsigned long TEXTLENGTH;
int TEXTFONT;  // the font the text operators last chose: 0 none, 1 cells, 2 Braille
int ROWSPERPAGE;
int ROWSHELD;
double DOT;  // points per screen pixel
unsigned long PAGES;
unsigned long PAGEOBJECTS;  // objects a page takes: page, content, masks

void PUTINFO() {
  PDFOBJECT(INFOOBJECT);
  std::string_view NAME = TITLE;
  if (NAME.empty()) {
    NAME = LOGNAME;
    std::size_t SLASH = NAME.rfind('/');
    if (SLASH != std::string_view::npos) NAME.remove_prefix(SLASH + 1);
  }
  PDFPRINT("<< /Title ");
  PDFTEXTSTRING(NAME);
  std::time_t NOW = std::time(nullptr);
  std::tm UTC;
  gmtime_r(&NOW, &UTC);
  char DATE[32];
  std::strftime(DATE, sizeof DATE, "D:%Y%m%d%H%M%SZ", &UTC);
  PDFPRINT("\n/Creator (zorppaper %s) /Producer (zorppaper %s)\n/CreationDate (%s) >>\nendobj\n",
           ZORPVERSION, ZORPVERSION, DATE);
}

// A font of 256 codes that draws nothing: each code WIDTH dots wide, HEIGHT high.
void PUTFONT(unsigned long FONT, int WIDTH, int HEIGHT) {
  PDFOBJECT(FONT);
  PDFPRINT("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 %d %d]\n", WIDTH, HEIGHT);
  PDFPRINT("/FontMatrix [%g 0 0 %g 0 0] /FirstChar 0 /LastChar 255\n", 1.0 / HEIGHT, 1.0 / HEIGHT);
  PDFPRINT("/Encoding << /Type /Encoding /Differences [0");
  for (int C = 0; C < 256; ++C) PDFPRINT(C % 16 ? " /c%02X" : "\n/c%02X", C);
  PDFPRINT("] >>\n/CharProcs <<");
  for (int C = 0; C < 256; ++C)
    PDFPRINT(C % 8 ? " /c%02X %lu 0 R" : "\n/c%02X %lu 0 R", C, FONT + 1);
  PDFPRINT(" >>\n/Widths [");
  for (int C = 0; C < 256; ++C) PDFPRINT(C % 32 ? " %d" : "\n%d", WIDTH);
  PDFPRINT("]\n/Resources << >> /ToUnicode %lu 0 R >>\nendobj\n", FONT + 2);
  char GLYPH[16];
  int N = std::snprintf(GLYPH, sizeof GLYPH, "%d 0 d0\n", WIDTH);
  PDFSTREAM(FONT + 1, "", PDFCOMPRESS(PDFTEXT, GLYPH, static_cast<unsigned long>(N)));
}

// The map from the font's codes to Unicode: each glyph code's character, or (BRAILLE) the
// Braille pattern of its dots.
void PUTUNICODE(unsigned long NUMBER, bool BRAILLE) {
  char MAP[16384];
  int N = std::snprintf(MAP, sizeof MAP,
                        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                        "def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n");
  if (BRAILLE) {
    N += std::snprintf(MAP + N, sizeof MAP - N, "1 beginbfrange\n<00> <FF> <2800>\nendbfrange\n");
  } else {
    for (int C = 0; C < 256; ++C) {
      if (C % 64 == 0) N += std::snprintf(MAP + N, sizeof MAP - N, "64 beginbfchar\n");
      N += std::snprintf(MAP + N, sizeof MAP - N, "<%02X> <", C);
      for (char32_t CODE : GLYPHCODEPOINTS[C]) {
        char HEX[9];
        if (CODE != 0 && PDFUTF16(CODE, HEX) > 0)
          N += std::snprintf(MAP + N, sizeof MAP - N, "%s", HEX);
      }
      N += std::snprintf(MAP + N, sizeof MAP - N, ">\n");
      if (C % 64 == 63) N += std::snprintf(MAP + N, sizeof MAP - N, "endbfchar\n");
    }
  }
  N += std::snprintf(MAP + N, sizeof MAP - N,
                     "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
  PDFSTREAM(NUMBER, "", PDFCOMPRESS(PDFTEXT, MAP, static_cast<unsigned long>(N)));
}

static_assert(std::endian::native == std::endian::little,
              "pixels are read eight to a word, low byte first");

// One pixel row of the screen (318 bytes) as mask bits, first pixel highest: a set bit
// for each pixel that is not background, or with screen colours in GREY each pixel in
// the text colour and in WHITE each other pixel that is not background.
void PACK(const BYTE* PIXELS, BYTE* INK, BYTE* GREY, BYTE* WHITE) {
  constexpr unsigned long long LOW7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr unsigned long long LOWS = 0x0101010101010101ull;
  constexpr unsigned long long BACKS = LOWS * BACKCOLOUR;
  constexpr unsigned long long TEXTS = LOWS * TEXTCOLOUR;
  for (WORD X = 0; X < PAPERWIDTH; X += 8) {
    unsigned long long V;
    std::memcpy(&V, PIXELS + X, 8);
    unsigned long long B = V ^ BACKS;
    unsigned long long NOTBACK = ((((B & LOW7) + LOW7) | B) >> 7) & LOWS;  // exact per byte
    BYTE KEEP = X + 8 > PAPERWIDTH ? static_cast<BYTE>(0xFF << (X + 8 - PAPERWIDTH)) : 0xFF;
    if (INK) {
      INK[X / 8] = static_cast<BYTE>(((NOTBACK * 0x8040201008040201ull) >> 56) & KEEP);
      continue;
    }
    unsigned long long T = V ^ TEXTS;
    unsigned long long NOTTEXT = ((((T & LOW7) + LOW7) | T) >> 7) & LOWS;
    GREY[X / 8] = static_cast<BYTE>((((NOTTEXT ^ LOWS) * 0x8040201008040201ull) >> 56) & KEEP);
    WHITE[X / 8] = static_cast<BYTE>((((NOTBACK & NOTTEXT) * 0x8040201008040201ull) >> 56) & KEEP);
  }
}

void TEXTOPERATORS(const char* FORMAT, ...) {
  va_list ARGS;
  va_start(ARGS, FORMAT);
  int N = std::vsnprintf(TEXT + TEXTLENGTH, TEXTBYTES - TEXTLENGTH, FORMAT, ARGS);
  va_end(ARGS);
  TEXTLENGTH += static_cast<unsigned long>(N);
}

// One line of invisible text: CODES in FONT, its baseline BASELINE dots below the top.
void TEXTLINE(int FONT, int BASELINE, const BYTE* CODES, WORD COUNT) {
  if (COUNT == 0) return;
  if (FONT != TEXTFONT) TEXTOPERATORS(FONT == 1 ? "/F1 8 Tf\n" : "/F2 4 Tf\n");
  TEXTFONT = FONT;
  TEXTOPERATORS("1 0 0 1 0 %d Tm (", -BASELINE);
  // The codes as bytes of a literal string: the delimiters, the escape and the line ends
  // (which a reader would take as a plain line end) escaped.
  for (WORD I = 0; I < COUNT; ++I) {
    BYTE C = CODES[I];
    if (C == '(' || C == ')' || C == '\\' || C == '\r' || C == '\n') {
      TEXT[TEXTLENGTH++] = '\\';
      C = C == '\r' ? 'r' : C == '\n' ? 'n' : C;
    }
    TEXT[TEXTLENGTH++] = static_cast<char>(C);
  }
  TEXTOPERATORS(") Tj\n");
}

// The row's text, as the transcript has it: the glyphs' codes, or two lines of Braille
// for a row holding graphics (with --no-graphics its glyphs only); trailing blanks left out.
void ROWTEXT(const BYTE* ROW, int TOP) {
  int CODES[CELLCOLUMNS];
  BYTE LINE[BRAILLECHARS];
  WORD KEPT = 0;
  // On the roll the printer's line tells its characters; on the screen's paper the cells do.
  bool GLYPHSONLY = ROLL ? !ROLLGRAPHICS : ROWGLYPHS(ROW, CODES);
  if (!GLYPHSONLY && !NOGRAPHICS) {
    for (WORD HALF = 0; HALF < 2; ++HALF) {
      KEPT = 0;
      BRAILLELINE(ROW, static_cast<WORD>(4 * HALF), LINE);
      for (WORD C = 0; C < BRAILLECHARS; ++C) {
        if (LINE[C] != 0) KEPT = static_cast<WORD>(C + 1);
      }
      TEXTLINE(2, TOP + 4 * HALF + 4, LINE, KEPT);
    }
    return;
  }
  if (ROLL) {
    for (BYTE K = 0; K < ROLLCHARS; ++K) {
      LINE[K] = ROLLCODES[K];
      if (LINE[K] != ' ') KEPT = static_cast<WORD>(K + 1);
    }
    TEXTLINE(1, TOP + 8, LINE, KEPT);
    return;
  }
  for (WORD C = 0; C < CELLCOLUMNS; ++C) {
    LINE[C] = static_cast<BYTE>(CODES[C] < 0 ? ' ' : CODES[C]);
    if (LINE[C] != ' ') KEPT = static_cast<WORD>(C + 1);
  }
  TEXTLINE(1, TOP + 8, LINE, KEPT);
}

void SHOWPAGE() {
  unsigned long PAGE = FIRSTPAGEOBJECT + PAGES * PAGEOBJECTS;
  int HEIGHT = 8 * ROWSHELD;
  char W[32];
  char H[32];
  PDFOBJECT(PAGE);
  PDFPRINT("<< /Type /Page /Parent %lu 0 R /MediaBox [0 0 %s %s]\n", PAGESOBJECT,
           PDFPOINTS(PAGEWIDTH, W), PDFPOINTS(PAGEHEIGHT, H));
  PDFPRINT("/Resources << /Font %lu 0 R /XObject << /I0 %lu 0 R", FONTSOBJECT, PAGE + 2);
  if (SCREENCOLOURS) PDFPRINT(" /I1 %lu 0 R", PAGE + 3);
  PDFPRINT(" >> >>\n/Contents %lu 0 R >>\nendobj\n", PAGE + 1);

  // In dots, from the printout's top left corner, y upwards; the masks first, then the text.
  char DRAW[512];
  int N = std::snprintf(DRAW, sizeof DRAW, "q %.9f 0 0 %.9f %.9f %.9f cm\n", DOT, DOT, MARGIN * DOT,
                        PAGEHEIGHT - MARGIN * DOT);
  if (SCREENCOLOURS) {
    N += std::snprintf(DRAW + N, sizeof DRAW - N,
                       "0 g 0 %d %d %d re f\nq %d 0 0 %d 0 %d cm 0.66667 g /I0 Do 1 g /I1 Do Q\n",
                       -HEIGHT, PAPERWIDTH, HEIGHT, PAPERWIDTH, HEIGHT, -HEIGHT);
  } else {
    N += std::snprintf(DRAW + N, sizeof DRAW - N, "q %d 0 0 %d 0 %d cm 0 g /I0 Do Q\n", PAPERWIDTH,
                       HEIGHT, -HEIGHT);
  }
  if (TEXTLENGTH > 0) {
    N += std::snprintf(DRAW + N, sizeof DRAW - N, "BT 3 Tr\n");
    TEXTOPERATORS("ET\n");
  }
  TEXTOPERATORS("Q\n");
  PDFSTREAM(PAGE + 1, "",
            PDFCOMPRESS(PDFTEXT, DRAW, static_cast<unsigned long>(N), TEXT, TEXTLENGTH));

  char MASK[160];
  std::snprintf(MASK, sizeof MASK,
                "/Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true\n"
                "/BitsPerComponent 1 /Decode [1 0] ",
                PAPERWIDTH, HEIGHT);
  unsigned long BYTES = static_cast<unsigned long>(HEIGHT) * MASKSTRIDE;
  for (unsigned long M = 0; M < (SCREENCOLOURS ? 2u : 1u); ++M)
    PDFSTREAM(PAGE + 2 + M, MASK, PDFCOMPRESS(PDFIMAGE, MASKS[M], BYTES));

  ++PAGES;
  ROWSHELD = 0;
  TEXTLENGTH = 0;
  TEXTFONT = 0;
}

}  // namespace

void STARTPDF() {
  MASKSTRIDE = (PAPERWIDTH + 7) / 8;
  DOT = PAGEWIDTH / (PAPERWIDTH + 2 * MARGIN);
  ROWSPERPAGE = static_cast<int>((PAGEHEIGHT / DOT - 2 * MARGIN) / 8);
  if (ROWSPERPAGE < 1) ROWSPERPAGE = 1;
  if (ROWSPERPAGE > MAXROWSPERPAGE) ROWSPERPAGE = MAXROWSPERPAGE;
  PAGEOBJECTS = SCREENCOLOURS ? 4 : 3;
  ROWSHELD = 0;
  PAGES = 0;
  TEXTLENGTH = 0;
  TEXTFONT = 0;
  PDFBEGIN();
  PDFOBJECT(CATALOGOBJECT);
  PDFPRINT("<< /Type /Catalog /Pages %lu 0 R >>\nendobj\n", PAGESOBJECT);
  PUTINFO();
  PUTFONT(CELLFONTOBJECT, 6, 8);
  PUTUNICODE(CELLUNICODEOBJECT, false);
  PUTFONT(BRAILLEFONTOBJECT, 2, 4);
  PUTUNICODE(BRAILLEUNICODEOBJECT, true);
  PDFOBJECT(FONTSOBJECT);
  PDFPRINT("<< /F1 %lu 0 R /F2 %lu 0 R >>\nendobj\n", CELLFONTOBJECT, BRAILLEFONTOBJECT);
}

void PDFROW(const BYTE* ROW) {
  unsigned long AT = 8ul * ROWSHELD * MASKSTRIDE;
  for (WORD Y = 0; Y < 8; ++Y, AT += MASKSTRIDE) {
    const BYTE* PIXELS = ROW + Y * SCREENWIDTH;
    if (SCREENCOLOURS) {
      PACK(PIXELS, nullptr, MASKS[0] + AT, MASKS[1] + AT);
    } else {
      PACK(PIXELS, MASKS[0] + AT, nullptr, nullptr);
    }
  }
  ROWTEXT(ROW, 8 * ROWSHELD);
  if (++ROWSHELD == ROWSPERPAGE) SHOWPAGE();
}

void ENDPDF() {
  if (ROWSHELD > 0) SHOWPAGE();
  PDFOBJECT(PAGESOBJECT);
  PDFPRINT("<< /Type /Pages /Count %lu /Kids [", PAGES);
  for (unsigned long P = 0; P < PAGES; ++P)
    PDFPRINT(P % 8 ? " %lu 0 R" : "\n%lu 0 R", FIRSTPAGEOBJECT + P * PAGEOBJECTS);
  PDFPRINT("] >>\nendobj\n");
  PDFEND(FIRSTPAGEOBJECT + PAGES * PAGEOBJECTS, CATALOGOBJECT, INFOOBJECT);
}

}  // namespace zorppaper
