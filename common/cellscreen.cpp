#include "common/cellscreen.h"

#include <cstdint>
#include <cstring>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine.h"

namespace common {

WORD WHEREX = 1;
WORD WHEREY = 1;
BYTE FONTDATA[256][6];
OUTCHARSTEPS OUTCHARHOOKS = {};

namespace {

// Each glyph as it is drawn: 8 pixel rows of 6 colour bytes, made from FONTDATA the
// first time the glyph is drawn and again whenever its columns have changed since. The
// columns it was made from and a mark that it was made are one word, to be compared with
// the glyph's in one step. A row takes 8 bytes (the last two unused), so that it is read
// in one piece.
alignas(64) BYTE GLYPHROWS[256][8][8];
std::uint64_t GLYPHMADEFROM[256];  // the six columns, and 1 in the byte above them

[[gnu::noinline]] void MAKEGLYPH(CHAR C, std::uint64_t COLUMNS) {
  for (WORD k = 0; k < 6; ++k) {
    BYTE column = FONTDATA[C][k];
    for (WORD b = 0; b < 8; ++b) GLYPHROWS[C][b][k] = (column >> b) & 1 ? TEXTCOLOUR : BACKCOLOUR;
  }
  GLYPHMADEFROM[C] = COLUMNS;
}

[[gnu::always_inline]] inline const BYTE* GLYPHIMAGE(CHAR C) {
  std::uint32_t FIRST;
  std::uint16_t LAST;
  std::memcpy(&FIRST, FONTDATA[C], 4);
  std::memcpy(&LAST, FONTDATA[C] + 4, 2);
  std::uint64_t COLUMNS = FIRST | static_cast<std::uint64_t>(LAST) << 32 | 1ull << 48;
  if (GLYPHMADEFROM[C] != COLUMNS) MAKEGLYPH(C, COLUMNS);
  return GLYPHROWS[C][0];
}

// The glyph of C in the cell at column CX, row CY. WIDE: the next glyph is drawn in the
// next cell of the row at once, so each pixel row may be stored as 8 bytes, the last two
// of them in that cell.
[[gnu::always_inline]] inline void DRAWGLYPHAT(CHAR C, WORD CX, WORD CY, bool WIDE = false) {
  const BYTE* ROWS = GLYPHIMAGE(C);
  WORD x = static_cast<WORD>(6 * CX - 6);
  WORD y = static_cast<WORD>(8 * CY - 8);
  WORD AT = static_cast<WORD>(x + SCREENWIDTH * y);
  BYTE* SEGMENT = VIDEOMEMORY;
  if (WIDE && AT + 7u * SCREENWIDTH + 8 <= VIDEOSEGMENTBYTES) {
#pragma GCC unroll 8
    for (WORD b = 0; b < 8; ++b) std::memcpy(SEGMENT + AT + b * SCREENWIDTH, ROWS + 8 * b, 8);
    return;
  }
  if (AT + 7u * SCREENWIDTH + 6 <= VIDEOSEGMENTBYTES) {
    // The usual case: each pixel row of the cell is one piece of the segment.
#pragma GCC unroll 8
    for (WORD b = 0; b < 8; ++b) {
      std::uint64_t ROW;
      std::memcpy(&ROW, ROWS + 8 * b, 8);
      BYTE* TO = SEGMENT + AT + b * SCREENWIDTH;
      std::uint32_t FIRST = static_cast<std::uint32_t>(ROW);
      std::uint16_t LAST = static_cast<std::uint16_t>(ROW >> 32);
      std::memcpy(TO, &FIRST, 4);
      std::memcpy(TO + 4, &LAST, 2);
    }
    return;
  }
  // Rows that run past the end of the segment go on at its start, pixel by pixel.
  for (WORD b = 0; b < 8; ++b) {
    for (WORD k = 0; k < 6; ++k)
      PUTPIXEL(static_cast<WORD>(x + k), static_cast<WORD>(y + b), ROWS[8 * b + k]);
  }
}

void DRAWGLYPH(CHAR C) { DRAWGLYPHAT(C, WHEREX, WHEREY); }

void OUTCHAR(CHAR C) {
  // The BIOS cursor takes 8-bit values; only the low bits of a far column reach it.
  SETCONSOLECURSOR(static_cast<BYTE>(WHEREX), static_cast<BYTE>(WHEREY));
  if (C == 10) {
    ++WHEREY;
    if (OUTCHARHOOKS.LINEFEED) OUTCHARHOOKS.LINEFEED();
  } else if (C == 13) {
    WHEREX = 1;
    if (OUTCHARHOOKS.CARRIAGERETURN) OUTCHARHOOKS.CARRIAGERETURN();
  } else {
    DRAWGLYPH(C);
    if (OUTCHARHOOKS.GLYPH) OUTCHARHOOKS.GLYPH(C);
    ++WHEREX;
    if (WHEREX > CELLCOLUMNS) {
      WHEREX = 1;
      ++WHEREY;
      if (OUTCHARHOOKS.WRAP) OUTCHARHOOKS.WRAP();
    }
  }
  if (WHEREY > CELLROWS) {
    if (OUTCHARHOOKS.SCROLLING) OUTCHARHOOKS.SCROLLING();
    SCROLLVIDEO();
    --WHEREY;
  }
  if (OUTCHARHOOKS.CHARACTERDONE) OUTCHARHOOKS.CHARACTERDONE();
}

}  // namespace

namespace {

// OUTCHAR for each character of S when a program adds no steps (the emulator): the
// same glyphs, cursor moves and scrolls, with the cursor kept at hand between them.
void OUTPLAIN(std::string_view S) {
  WORD X = WHEREX;
  WORD Y = WHEREY;
  for (std::size_t K = 0; K < S.size(); ++K) {
    CHAR C = static_cast<CHAR>(S[K]);
    if (C == 10) {
      ++Y;
    } else if (C == 13) {
      X = 1;
    } else {
      // The next character is a glyph in the next cell of this row.
      bool WIDE = X < CELLCOLUMNS && K + 1 < S.size() && S[K + 1] != 10 && S[K + 1] != 13;
      DRAWGLYPHAT(C, X, Y, WIDE);
      if (++X > CELLCOLUMNS) {
        X = 1;
        ++Y;
      }
    }
    if (Y > CELLROWS) {
      WHEREX = X;
      WHEREY = Y;
      SCROLLVIDEO();
      --Y;
    }
  }
  WHEREX = X;
  WHEREY = Y;
}

}  // namespace

void OUTSTRING(std::string_view S) {
  if (S.size() > 255) S = S.substr(0, 255);
  const OUTCHARSTEPS& H = OUTCHARHOOKS;
  if (!H.LINEFEED && !H.CARRIAGERETURN && !H.GLYPH && !H.WRAP && !H.CHARACTERDONE && !H.SCROLLING) {
    OUTPLAIN(S);
    return;
  }
  for (char c : S) OUTCHAR(static_cast<CHAR>(c));
}

// FONT.DAT is only read, so a font installed read-only (or owned by another user) serves.
namespace {

void READFONT(DOSFILE& FONTFILE) {
  BLOCKREAD(FONTFILE, FONTDATA, sizeof FONTDATA);
  CLOSEFILE(FONTFILE);
}

}  // namespace

bool LOADFONT() {
  DOSFILE FONTFILE;
  if (RESETDATAFILE(FONTFILE, "FONT.DAT") != 0) return false;
  READFONT(FONTFILE);
  return true;
}

bool LOADFONT(std::string_view NAME) {
  DOSFILE FONTFILE;
  if (RESETFILE(FONTFILE, NAME, READACCESS) != 0) return false;
  READFONT(FONTFILE);
  return true;
}

}  // namespace common
