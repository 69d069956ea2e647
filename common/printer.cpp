// Printer output: ESC/P bit images of the glyphs and graphics columns the screen shows,
// in 9-pin form (ESC "L", 8 dots) or 24-pin form (ESC "*" 33, each dot three pins tall),
// and line ends whose spacing lets graphics lines join without a gap.
#include "common/printer.h"

#include <array>

#include "common/cellscreen.h"
#include "common/chars.h"
#include "common/logdecoder.h"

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

// One flipped 8-dot column as two 24-dot columns: each dot becomes three pins.
void PUT24(BYTE* OUT, CHAR C) {
  unsigned long V = 0;
  for (int i = 0; i < 8; ++i) {
    if ((C >> i) & 1) V |= 7ul << (3 * i);
  }
  for (int COPY = 0; COPY < 2; ++COPY) {
    OUT[3 * COPY] = static_cast<BYTE>(V >> 16);
    OUT[3 * COPY + 1] = static_cast<BYTE>(V >> 8);
    OUT[3 * COPY + 2] = static_cast<BYTE>(V);
  }
}

}  // namespace

BYTE FLIP(BYTE B) { return FLIPPED[B]; }

void PRINT24(CHAR C) {
  BYTE COLUMNS[6];
  PUT24(COLUMNS, C);
  BLOCKWRITE(PRINTFILE, COLUMNS, sizeof COLUMNS);
}

// The glyph as 12 printer columns, each glyph column twice, in one write.
void PRINTCHARACTER(CHAR C) {
  BYTE IMAGE[sizeof TEXTHEADER24 + 6 * 6];
  WORD COUNT = 0;
  if (MODE24[MODE24TEXT]) {
    for (BYTE b : TEXTHEADER24) IMAGE[COUNT++] = b;
    for (int k = 0; k < 6; ++k) {
      PUT24(IMAGE + COUNT, FLIP(FONTDATA[C][k]));
      COUNT = static_cast<WORD>(COUNT + 6);
    }
  } else {
    for (BYTE b : TEXTHEADER9) IMAGE[COUNT++] = b;
    for (int k = 0; k < 6; ++k) {
      IMAGE[COUNT++] = FLIP(FONTDATA[C][k]);
      IMAGE[COUNT++] = FLIP(FONTDATA[C][k]);
    }
  }
  BLOCKWRITE(PRINTFILE, IMAGE, COUNT);
}

void PRINTLINEEND() { BLOCKWRITE(PRINTFILE, GRAPHICLINE ? GRAPHICSLINEEND : TEXTLINEEND, 4); }

void PRINTLINEFEED() { BLOCKWRITE(PRINTFILE, LINEFEEDBYTE, 1); }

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
  BLOCKWRITE(PRINTFILE, HEADER, COUNT);
}

// The graphics byte CH as two printer columns.
void PRINTBLOCKCOLUMN() {
  CH = FLIP(CH);
  if (MODE24[MODE24GRAPHICS]) {
    PRINT24(CH);
  } else {
    BYTE COLUMNS[2] = {CH, CH};
    BLOCKWRITE(PRINTFILE, COLUMNS, 2);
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
