// Every use of the log decoder and the cell screen's replay is in this file.
#include "paper/replay.h"

#include <cstring>

#include "common/cellscreen.h"
#include "common/chars.h"
#include "common/logdecoder.h"
#include "common/printer.h"
#include "paper/transcript.h"

namespace zorppaper {

using namespace common;

namespace {

// The row handler while a replay runs: the cell screen's scroll step is a plain procedure.
const std::function<void(const PaperRow&)>* rowTaker = nullptr;
bool readGlyphs = false;

void takeRow(const BYTE* pixels) {
  if (!rowTaker) return;
  PaperRow record;
  record.pixels = pixels;
  if (readGlyphs) readScreenRow(pixels, record);
  (*rowTaker)(record);
}

// The top row is about to scroll away: it is a finished row of the paper. The pixel
// rows below the grid (where a block past the right edge of the last row runs on) are
// cleared first, since the scroll moves them into the new last row: the paper never
// scrolls, so it shows nothing a scroll leaves behind.
void scrolling() {
  takeRow(VIDEOMEMORY);
  std::memset(VIDEOMEMORY + CELLROWS * kRowBytes, BACKCOLOUR, kRowBytes);
}

bool rowBlank(const BYTE* row) {
  for (WORD y = 0; y < 8; ++y) {
    for (WORD x = 0; x < kScreenPaperWidth; ++x) {
      if (row[y * SCREENWIDTH + x] != BACKCOLOUR) return false;
    }
  }
  return true;
}

}  // namespace

void replayScreen(const std::function<void(const PaperRow&)>* row, bool glyphs,
                  const std::function<void(unsigned long long)>& progress) {
  rowTaker = row;
  readGlyphs = glyphs;
  // No page stops: only the printer's steps, and the rows that leave the top.
  OUTCHARHOOKS = {};
  OUTCHARHOOKS.LINEFEED = PRINTERLINEFEED;
  OUTCHARHOOKS.CARRIAGERETURN = PRINTERCARRIAGERETURN;
  OUTCHARHOOKS.GLYPH = PRINTERGLYPH;
  OUTCHARHOOKS.SCROLLING = scrolling;
  std::memset(VIDEOMEMORY, BACKCOLOUR, VIDEOSEGMENTBYTES);
  WHEREX = 1;
  WHEREY = 1;
  GRAPHICLINE = false;
  WORD items = 0;
  // As the viewer replays: at least one character, since an empty log reads as a 26.
  do {
    REPLAYCHARACTER();
    if (++items == 4096) {
      items = 0;
      progress(LOGTAKEN());
    }
  } while (!LOGEND());
  progress(LOGTAKEN());
  OUTCHARHOOKS = {};
  CLOSEFILE(LOGFILE);

  // The rows still on the screen, down to the cursor's row or the last one drawn on.
  WORD last = 0;
  for (WORD r = 1; r <= CELLROWS; ++r) {
    if (!rowBlank(VIDEOMEMORY + (r - 1) * kRowBytes)) last = r;
  }
  if (WHEREX > 1 && WHEREY > last) last = WHEREY;
  if (last == 0) last = 1;
  for (WORD r = 1; r <= last; ++r) takeRow(VIDEOMEMORY + (r - 1) * kRowBytes);
  rowTaker = nullptr;
}

}  // namespace zorppaper
