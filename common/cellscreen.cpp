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
std::uint32_t FONTGENERATION = 1;
OUTCHARSTEPS OUTCHARHOOKS = {};

namespace {

// Each glyph as it is drawn: 8 pixel rows of 6 colour bytes, made from FONTDATA for the
// font generation GLYPHSMADEFOR. A row takes 8 bytes (the last two unused), so that it
// is read in one piece.
alignas(64) BYTE GLYPHROWS[256][8][8];
std::uint32_t GLYPHSMADEFOR;  // 0: none made yet

[[gnu::noinline]] void MAKEGLYPHS() {
  for (WORD C = 0; C < 256; ++C) {
    for (WORD k = 0; k < 6; ++k) {
      BYTE column = FONTDATA[C][k];
      for (WORD b = 0; b < 8; ++b) GLYPHROWS[C][b][k] = (column >> b) & 1 ? TEXTCOLOUR : BACKCOLOUR;
    }
  }
  GLYPHSMADEFOR = FONTGENERATION;
}

// The glyph of C in the cell at column CX, row CY. WIDE: the next glyph is drawn in the
// next cell of the row at once, so each pixel row may be stored as 8 bytes, the last two
// of them in that cell.
[[gnu::always_inline]] inline void DRAWGLYPHAT(CHAR C, WORD CX, WORD CY, bool WIDE) {
  const BYTE* ROWS = GLYPHROWS[C][0];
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

// Each character of S: 10 down a row, 13 to column 1, any other a glyph, then the wrap
// and the scroll. With STEPS the program's OUTCHAR steps run around each character and
// the cursor lives in WHEREX and WHEREY throughout (a step may draw, and move it);
// without them (the emulator) the cursor is kept at hand, and a glyph followed by
// another in the same row is stored in wide pieces.
template <bool STEPS>
void OUTCHARS(std::string_view S) {
  const OUTCHARSTEPS& H = OUTCHARHOOKS;
  WORD KEPTX = WHEREX;
  WORD KEPTY = WHEREY;
  WORD& X = STEPS ? WHEREX : KEPTX;
  WORD& Y = STEPS ? WHEREY : KEPTY;
  for (std::size_t K = 0; K < S.size(); ++K) {
    CHAR C = static_cast<CHAR>(S[K]);
    // The BIOS cursor takes 8-bit values; only the low bits of a far column reach it.
    SETCONSOLECURSOR(static_cast<BYTE>(X), static_cast<BYTE>(Y));
    if (C == 10) {
      ++Y;
      if constexpr (STEPS) {
        if (H.LINEFEED) H.LINEFEED();
      }
    } else if (C == 13) {
      X = 1;
      if constexpr (STEPS) {
        if (H.CARRIAGERETURN) H.CARRIAGERETURN();
      }
    } else {
      bool WIDE = !STEPS && X < CELLCOLUMNS && K + 1 < S.size() && S[K + 1] != 10 && S[K + 1] != 13;
      DRAWGLYPHAT(C, X, Y, WIDE);
      if constexpr (STEPS) {
        if (H.GLYPH) H.GLYPH(C);
      }
      if (++X > CELLCOLUMNS) {
        X = 1;
        ++Y;
        if constexpr (STEPS) {
          if (H.WRAP) H.WRAP();
        }
      }
    }
    if (Y > CELLROWS) {
      if constexpr (STEPS) {
        if (H.SCROLLING) H.SCROLLING();
      } else {
        WHEREX = X;
        WHEREY = Y;
      }
      SCROLLVIDEO();
      --Y;
    }
    if constexpr (STEPS) {
      if (H.CHARACTERDONE) H.CHARACTERDONE();
    }
  }
  if constexpr (!STEPS) {
    WHEREX = X;
    WHEREY = Y;
  }
}

}  // namespace

void OUTSTRING(std::string_view S) {
  if (S.size() > 255) S = S.substr(0, 255);
  if (GLYPHSMADEFOR != FONTGENERATION) MAKEGLYPHS();
  const OUTCHARSTEPS& H = OUTCHARHOOKS;
  if (H.LINEFEED || H.CARRIAGERETURN || H.GLYPH || H.WRAP || H.CHARACTERDONE || H.SCROLLING) {
    OUTCHARS<true>(S);
  } else {
    OUTCHARS<false>(S);
  }
}

// FONT.DAT is only read, so a font installed read-only (or owned by another user) serves.
namespace {

void READFONT(DOSFILE& FONTFILE) {
  ++FONTGENERATION;  // counted first: a short file stops the program midway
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

void LOADFONTORSTOP() {
  if (LOADFONT()) return;
  CONSOLEWRITELN("Error: FONT.DAT not found");
  CONSOLEWRITELN("Looked in ", DATAPLACES());
  HALT(EXITNOFONT);
}

}  // namespace common
