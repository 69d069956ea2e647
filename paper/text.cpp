// The text sink: one line per cell row. A row whose cells all show glyphs in the text
// colours is those glyphs' characters; a row holding anything else (graphics, a glyph
// cut by a block) is two lines of Braille of the whole row, 2 x 4 pixels a character,
// or with --no-graphics the characters of the cells that show glyphs. Trailing blanks
// are left out.
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/glyphs.h"
#include "paper/zorppaper.h"

namespace zorppaper {

namespace {

constexpr WORD BRAILLECHARS = SCREENPAPERWIDTH / 2;
char LINE[BRAILLECHARS * 3 + 1];  // the longest line: 159 Braille characters, UTF-8
WORD LENGTH;
WORD KEPT;  // the length without trailing blanks

// Braille dot bits by pixel: left column dots 1, 2, 3, 7, right column 4, 5, 6, 8.
constexpr BYTE DOTBIT[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

void PUT(const char* TEXT, BYTE N, bool BLANK) {
  for (BYTE I = 0; I < N; ++I) LINE[LENGTH++] = TEXT[I];
  if (!BLANK) KEPT = LENGTH;
}

void BRAILLE(const BYTE* ROW, WORD TOP) {
  BYTE LINEDOTS[BRAILLECHARS];
  BRAILLELINE(ROW, TOP, LINEDOTS);
  for (WORD C = 0; C < BRAILLECHARS; ++C) {
    BYTE DOTS = LINEDOTS[C];
    // U+2800 + DOTS in UTF-8.
    char UTF8[3] = {static_cast<char>(0xE2), static_cast<char>(0xA0 | (DOTS >> 6)),
                    static_cast<char>(0x80 | (DOTS & 0x3F))};
    PUT(UTF8, 3, DOTS == 0);
  }
  ENDTEXTLINE();
}

}  // namespace

void PUTGLYPH(BYTE CODE) {
  const GLYPHTEXT& T = GLYPHUTF8[CODE];
  PUT(T.UTF8, T.LEN, CODE == ' ');
}

void ENDTEXTLINE() {
  LINE[KEPT] = '\n';
  WRITEOUTPUT(TEXTOUTPUT, LINE, KEPT + 1u);
  LENGTH = 0;
  KEPT = 0;
}

void BRAILLEROW(const BYTE* ROW) {
  BRAILLE(ROW, 0);
  BRAILLE(ROW, 4);
}

// For each pixel row of a Braille line and each 8 pixels of it as ink bits (first pixel
// highest), the dots they give the line's 4 characters there, one byte each, low first.
struct PAIRTABLE {
  std::uint32_t DOTS[4][256];
};
constexpr PAIRTABLE PAIRDOTS = [] {
  PAIRTABLE T{};
  for (int Y = 0; Y < 4; ++Y) {
    for (int INK = 0; INK < 256; ++INK) {
      std::uint32_t D = 0;
      for (int K = 0; K < 4; ++K) {
        if ((INK >> (7 - 2 * K)) & 1) D |= static_cast<std::uint32_t>(DOTBIT[Y][0]) << (8 * K);
        if ((INK >> (6 - 2 * K)) & 1) D |= static_cast<std::uint32_t>(DOTBIT[Y][1]) << (8 * K);
      }
      T.DOTS[Y][INK] = D;
    }
  }
  return T;
}();

void BRAILLELINE(const BYTE* ROW, WORD TOP, BYTE* DOTS) {
  // Eight pixels at a time: a bit for each that is not background, then the dots of
  // those four pairs by table.
  constexpr unsigned long long LOW7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr unsigned long long BACKS = 0x0101010101010101ull * BACKCOLOUR;
  std::uint32_t ALL[SCREENWIDTH / 8] = {};  // the spare pixels 318, 319 make a 160th: left out
  for (WORD Y = 0; Y < 4; ++Y) {
    const BYTE* P = ROW + (TOP + Y) * SCREENWIDTH;
    for (WORD W = 0; W < SCREENWIDTH / 8; ++W) {
      unsigned long long V;
      std::memcpy(&V, P + 8 * W, 8);
      V ^= BACKS;
      unsigned long long SET = ((((V & LOW7) + LOW7) | V) >> 7) & 0x0101010101010101ull;
      ALL[W] |= PAIRDOTS.DOTS[Y][(SET * 0x8040201008040201ull) >> 56];
    }
  }
  std::memcpy(DOTS, ALL, BRAILLECHARS);
}

void STARTTEXT() {
  LENGTH = 0;
  KEPT = 0;
}

static_assert(std::endian::native == std::endian::little,
              "pixels are read eight to a word, low byte first");

bool ROWGLYPHS(const BYTE* ROW, int CODES[CELLCOLUMNS]) {
  // The row's pixel columns as glyph column bytes, and which columns hold a pixel in
  // neither text colour: eight pixels at a time, a flag in the top bit of each byte.
  constexpr unsigned long long LOW7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr unsigned long long TOP = 0x8080808080808080ull;
  constexpr unsigned long long TEXTS = 0x0101010101010101ull * TEXTCOLOUR;
  constexpr unsigned long long BACKS = 0x0101010101010101ull * BACKCOLOUR;
  constexpr WORD WORDS = SCREENWIDTH / 8;
  unsigned long long LIT[WORDS] = {};
  unsigned long long OTHERS[WORDS] = {};
  for (WORD Y = 0; Y < 8; ++Y) {
    const BYTE* P = ROW + Y * SCREENWIDTH;
    for (WORD W = 0; W < WORDS; ++W) {
      unsigned long long V;
      std::memcpy(&V, P + 8 * W, 8);
      unsigned long long T = V ^ TEXTS;
      unsigned long long B = V ^ BACKS;
      unsigned long long NOTTEXT = (((T & LOW7) + LOW7) | T) & TOP;  // exact per byte
      unsigned long long NOTBACK = (((B & LOW7) + LOW7) | B) & TOP;
      LIT[W] |= ((~NOTTEXT & TOP) >> 7) << Y;
      OTHERS[W] |= NOTTEXT & NOTBACK;
    }
  }
  BYTE COLUMNS[SCREENWIDTH];
  BYTE OTHER[SCREENWIDTH];
  std::memcpy(COLUMNS, LIT, sizeof COLUMNS);
  std::memcpy(OTHER, OTHERS, sizeof OTHER);
  bool ALLTEXT = true;
  for (WORD C = 0; C < CELLCOLUMNS; ++C) {
    const BYTE* O = OTHER + 6 * C;
    bool MIXED = (O[0] | O[1] | O[2] | O[3] | O[4] | O[5]) != 0;
    CODES[C] = MIXED ? -1 : GLYPHOFCOLUMNS(COLUMNS + 6 * C);
    ALLTEXT = ALLTEXT && CODES[C] >= 0;
  }
  return ALLTEXT;
}

void TEXTROW(const BYTE* ROW) {
  int CODES[CELLCOLUMNS];
  if (!ROWGLYPHS(ROW, CODES) && !NOGRAPHICS) {
    BRAILLEROW(ROW);
    return;
  }
  for (int CODE : CODES) PUTGLYPH(CODE < 0 ? ' ' : static_cast<BYTE>(CODE));
  ENDTEXTLINE();
}

void ENDTEXT() {}

}  // namespace zorppaper
