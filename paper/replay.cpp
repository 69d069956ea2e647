// The replay: the log decoder and the printer encoder, driven as the viewer drives them
// but without page stops. Every use of the decoder and the encoder is in this file.
#include <cstring>

#include "common/cellscreen.h"
#include "common/chars.h"
#include "common/logdecoder.h"
#include "common/printer.h"
#include "paper/zorppaper.h"

namespace zorppaper {

namespace {

void (*ROWSINK)(const BYTE* ROW);

// The top row is about to scroll away: it is a finished row of the paper. The pixel
// rows below the grid (where a block past the right edge of the last row runs on) are
// cleared first, since the scroll moves them into the new last row: the paper never
// scrolls, so it shows nothing a scroll leaves behind.
void SCROLLING() {
  ROWSINK(VIDEOMEMORY);
  std::memset(VIDEOMEMORY + CELLROWS * ROWBYTES, BACKCOLOUR, ROWBYTES);
}

bool ROWBLANK(const BYTE* ROW) {
  for (WORD Y = 0; Y < 8; ++Y) {
    for (WORD X = 0; X < PAPERWIDTH; ++X) {
      if (ROW[Y * SCREENWIDTH + X] != BACKCOLOUR) return false;
    }
  }
  return true;
}

}  // namespace

WORD OPENLOG() { return RESETFILE(LOGFILE, LOGNAME, READACCESS); }

void STARTPRINTER() {
  PRINTING = true;
  MODE24[MODE24TEXT] = PRINT24TEXT;
  MODE24[MODE24GRAPHICS] = PRINT24GRAPHICS;
  PRINTFILE = OUTPUTS[PRINTOUTPUT].FILE;
  PRINTRESET();
  SETEXITPROC(PRINTFLUSH);
}

void ENDPRINTER() {
  SETEXITPROC(nullptr);
  PRINTFLUSH();
  PRINTING = false;
  OUTPUTS[PRINTOUTPUT].FILE = PRINTFILE;
}

void REPLAYLOG(void (*PAPERROW)(const BYTE* ROW), void (*PROGRESS)(unsigned long long BYTES)) {
  ROWSINK = PAPERROW;
  // No page stops: only the printer's steps, and the rows that leave the top.
  OUTCHARHOOKS = {};
  OUTCHARHOOKS.LINEFEED = PRINTERLINEFEED;
  OUTCHARHOOKS.CARRIAGERETURN = PRINTERCARRIAGERETURN;
  OUTCHARHOOKS.GLYPH = PRINTERGLYPH;
  OUTCHARHOOKS.SCROLLING = SCROLLING;
  std::memset(VIDEOMEMORY, BACKCOLOUR, VIDEOSEGMENTBYTES);
  WHEREX = 1;
  WHEREY = 1;
  GRAPHICLINE = false;
  RESETLOG();
  WORD ITEMS = 0;
  // As the viewer replays: at least one character, since an empty log reads as a 26.
  do {
    REPLAYCHARACTER();
    if (++ITEMS == 4096) {
      ITEMS = 0;
      PROGRESS(LOGTAKEN());
    }
  } while (!LOGEND());
  PROGRESS(LOGTAKEN());
  OUTCHARHOOKS = {};
  CLOSEFILE(LOGFILE);

  // The rows still on the screen, down to the cursor's row or the last one drawn on.
  WORD LAST = 0;
  for (WORD R = 1; R <= CELLROWS; ++R) {
    if (!ROWBLANK(VIDEOMEMORY + (R - 1) * ROWBYTES)) LAST = R;
  }
  if (WHEREX > 1 && WHEREY > LAST) LAST = WHEREY;
  if (LAST == 0) LAST = 1;
  for (WORD R = 1; R <= LAST; ++R) PAPERROW(VIDEOMEMORY + (R - 1) * ROWBYTES);
}

}  // namespace zorppaper
