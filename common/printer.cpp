// Printer output: ESC/P bit images of the glyphs and graphics columns the screen shows,
// in 9-pin form (ESC "L", 8 dots) or 24-pin form (ESC "*" 33, each dot three pins tall),
// and line ends whose spacing lets graphics lines join without a gap.
#include "common/printer.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "common/cellscreen.h"
#include "common/chars.h"

namespace common {

DOSFILE PRINTFILE;
bool PRINTING;
bool MODE24[2];
bool GRAPHICLINE;
WORD BYTES;

namespace {

constexpr BYTE TEXTHEADER9[] = {ESCAPE, 'L', 12, 0};
constexpr BYTE TEXTHEADER24[] = {ESCAPE, '*', 33, 12, 0};
constexpr BYTE GRAPHICSLINEEND[] = {ESCAPE, 'A', 8, 13};
constexpr BYTE TEXTLINEEND[] = {ESCAPE, 'A', 12, 13};
constexpr BYTE LINEFEEDBYTE[] = {10};

constexpr BYTE FLIPBITS(BYTE B) {
  BYTE R = 0;
  for (int i = 0; i < 8; ++i) {
    if ((B >> i) & 1) R = static_cast<BYTE>(R + (128 >> i));
  }
  return R;
}

constexpr std::array<BYTE, 256> BUILDFLIPPED() {
  std::array<BYTE, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = FLIPBITS(static_cast<BYTE>(b));
  return table;
}
constexpr std::array<BYTE, 256> FLIPPED = BUILDFLIPPED();

// Each flipped 8-dot column as one 24-dot column: each dot becomes three pins.
struct PINS24 {
  BYTE PINS[3];
};
constexpr std::array<PINS24, 256> BUILDPINS24() {
  std::array<PINS24, 256> table{};
  for (int c = 0; c < 256; ++c) {
    unsigned long V = 0;
    for (int i = 0; i < 8; ++i) {
      if ((c >> i) & 1) V |= 7ul << (3 * i);
    }
    table[c] = {{static_cast<BYTE>(V >> 16), static_cast<BYTE>(V >> 8), static_cast<BYTE>(V)}};
  }
  return table;
}
constexpr std::array<PINS24, 256> COLUMN24 = BUILDPINS24();

// One flipped 8-dot column as two 24-dot columns.
void PUT24(BYTE* OUT, CHAR C) {
  std::memcpy(OUT, COLUMN24[C].PINS, 3);
  std::memcpy(OUT + 3, COLUMN24[C].PINS, 3);
}

// What is sent to the printer gathers here and goes to PRINTFILE in large pieces: when
// the buffer is full, at every line end and line feed (so a printer keeps pace with the
// screen line by line), and on PRINTFLUSH.
BYTE PRINTBUFFER[8192];
WORD PRINTCOUNT;

// Room for COUNT more bytes at the end of the buffer.
BYTE* PRINTSPACE(WORD COUNT) {
  if (PRINTCOUNT + COUNT > sizeof PRINTBUFFER) PRINTFLUSH();
  BYTE* AT = PRINTBUFFER + PRINTCOUNT;
  PRINTCOUNT = static_cast<WORD>(PRINTCOUNT + COUNT);
  return AT;
}

void PRINTBYTES(const BYTE* DATA, WORD COUNT) { std::memcpy(PRINTSPACE(COUNT), DATA, COUNT); }

}  // namespace

void PRINTRESET() { PRINTCOUNT = 0; }

void PRINTFLUSH() {
  if (PRINTCOUNT == 0) return;
  WORD COUNT = PRINTCOUNT;
  PRINTCOUNT = 0;
  BLOCKWRITE(PRINTFILE, PRINTBUFFER, COUNT);
}

namespace {

BYTE FLIP(BYTE B) { return FLIPPED[B]; }

// The bytes of X, each with its bit order reversed.
constexpr std::uint64_t FLIPWORD(std::uint64_t X) {
  X = ((X >> 1) & 0x5555555555555555ull) | ((X & 0x5555555555555555ull) << 1);
  X = ((X >> 2) & 0x3333333333333333ull) | ((X & 0x3333333333333333ull) << 2);
  return ((X >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((X & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// The four bytes of X, each twice, in their order in memory.
constexpr std::uint64_t TWICE(std::uint32_t X) {
  std::uint64_t W = X;
  W = (W | (W << 16)) & 0x0000FFFF0000FFFFull;
  W = (W | (W << 8)) & 0x00FF00FF00FF00FFull;
  return W | (W << 8);
}

// The six columns of a glyph as the 12 columns of its 9-pin image, each flipped and
// twice, computed in 64-bit words (the build is little-endian): each byte one column.
void PUTGLYPH9(BYTE* OUT, const BYTE* GLYPH) {
  std::uint32_t FIRST;
  std::uint16_t LAST;
  std::memcpy(&FIRST, GLYPH, 4);
  std::memcpy(&LAST, GLYPH + 4, 2);
  std::uint64_t X = FLIPWORD(FIRST | static_cast<std::uint64_t>(LAST) << 32);
  std::uint64_t LOW = TWICE(static_cast<std::uint32_t>(X));
  std::uint32_t HIGH = static_cast<std::uint32_t>(TWICE(static_cast<std::uint32_t>(X >> 32)));
  std::memcpy(OUT, &LOW, 8);
  std::memcpy(OUT + 8, &HIGH, 4);
}

// Each glyph's 9-pin image, header included, made from FONTDATA for the font generation
// IMAGES9MADEFOR.
constexpr WORD IMAGE9SIZE = sizeof TEXTHEADER9 + 6 * 2;
alignas(16) BYTE IMAGES9[256][IMAGE9SIZE];
std::uint32_t IMAGES9MADEFOR;  // 0: none made yet

[[gnu::noinline]] void MAKEIMAGES9() {
  for (WORD C = 0; C < 256; ++C) {
    std::memcpy(IMAGES9[C], TEXTHEADER9, sizeof TEXTHEADER9);
    PUTGLYPH9(IMAGES9[C] + sizeof TEXTHEADER9, FONTDATA[C]);
  }
  IMAGES9MADEFOR = FONTGENERATION;
}

}  // namespace

// The glyph as 12 printer columns, each glyph column twice.
void PRINTCHARACTER(CHAR C) {
  const BYTE* GLYPH = FONTDATA[C];
  if (MODE24[MODE24TEXT]) {
    BYTE* IMAGE = PRINTSPACE(sizeof TEXTHEADER24 + 6 * 6);
    std::memcpy(IMAGE, TEXTHEADER24, sizeof TEXTHEADER24);
    IMAGE += sizeof TEXTHEADER24;
    for (int k = 0; k < 6; ++k) PUT24(IMAGE + 6 * k, FLIP(GLYPH[k]));
    return;
  }
  if (IMAGES9MADEFOR != FONTGENERATION) MAKEIMAGES9();
  std::memcpy(PRINTSPACE(IMAGE9SIZE), IMAGES9[C], IMAGE9SIZE);
}

void PRINTLINEEND() {
  PRINTBYTES(GRAPHICLINE ? GRAPHICSLINEEND : TEXTLINEEND, 4);
  PRINTFLUSH();
}

void PRINTLINEFEED() {
  PRINTBYTES(LINEFEEDBYTE, 1);
  PRINTFLUSH();
}

// The column count BYTES, low byte first, is the number of printer columns that follow.
void PRINTBLOCKHEADER() {
  BYTE HEADER[5];
  WORD COUNT = 0;
  HEADER[COUNT++] = ESCAPE;
  if (MODE24[MODE24GRAPHICS]) {
    HEADER[COUNT++] = '*';
    HEADER[COUNT++] = 33;
  } else {
    HEADER[COUNT++] = 'L';
  }
  HEADER[COUNT++] = static_cast<BYTE>(BYTES & 0xFF);
  HEADER[COUNT++] = static_cast<BYTE>(BYTES >> 8);
  PRINTBYTES(HEADER, COUNT);
}

void PRINTBLOCKCOLUMNS(const BYTE* VALUES, WORD COUNT) {
  if (MODE24[MODE24GRAPHICS]) {
    BYTE* OUT = PRINTSPACE(static_cast<WORD>(6 * COUNT));
    for (WORD K = 0; K < COUNT; ++K) PUT24(OUT + 6 * K, FLIP(VALUES[K]));
  } else {
    BYTE* OUT = PRINTSPACE(static_cast<WORD>(2 * COUNT));
    WORD K = 0;
    // Eight columns at a time, each byte of a 64-bit word one column.
    for (; K + 8 <= COUNT; K = static_cast<WORD>(K + 8)) {
      std::uint64_t X;
      std::memcpy(&X, VALUES + K, 8);
      X = FLIPWORD(X);
      std::uint64_t LOW = TWICE(static_cast<std::uint32_t>(X));
      std::uint64_t HIGH = TWICE(static_cast<std::uint32_t>(X >> 32));
      std::memcpy(OUT + 2 * K, &LOW, 8);
      std::memcpy(OUT + 2 * K + 8, &HIGH, 8);
    }
    for (; K < COUNT; ++K) OUT[2 * K] = OUT[2 * K + 1] = FLIP(VALUES[K]);
  }
}

void PRINTERLINEFEED() {
  if (PRINTING) PRINTLINEFEED();
}

void PRINTERCARRIAGERETURN() {
  if (PRINTING) PRINTLINEEND();
  GRAPHICLINE = false;
}

void PRINTERGLYPH(CHAR C) {
  if (PRINTING) PRINTCHARACTER(C);
}

}  // namespace common
