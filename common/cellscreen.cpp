#include "common/cellscreen.h"

#include "platform/bios.h"
#include "platform/dos.h"

WORD WHEREX = 1;
WORD WHEREY = 1;
BYTE FONTDATA[256][6];
OUTCHARSTEPS OUTCHARHOOKS = {};

namespace {

void DRAWGLYPH(CHAR C) {
  WORD x = static_cast<WORD>(6 * WHEREX - 6);
  WORD y = static_cast<WORD>(8 * WHEREY - 8);
  for (WORD k = 0; k < 6; ++k) {
    BYTE column = FONTDATA[C][k];
    for (WORD b = 0; b < 8; ++b) {
      PUTPIXEL(static_cast<WORD>(x + k), static_cast<WORD>(y + b),
               (column >> b) & 1 ? TEXTCOLOUR : BACKCOLOUR);
    }
  }
}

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

void OUTSTRING(std::string_view S) {
  if (S.size() > 255) S = S.substr(0, 255);
  for (char c : S) OUTCHAR(static_cast<CHAR>(c));
}

bool LOADFONT() {
  DOSFILE FONTFILE;
  if (RESETFILE(FONTFILE, "FONT.DAT", READWRITEACCESS) != 0) return false;
  BLOCKREAD(FONTFILE, FONTDATA, sizeof FONTDATA);
  CLOSEFILE(FONTFILE);
  return true;
}
