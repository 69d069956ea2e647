// --roll: the printer's lines handed to the row sinks in place of the screen's rows, and
// the transcript of those lines.
#include <sys/stat.h>

#include <cstring>

#include "paper/roll.h"
#include "paper/zorppaper.h"

namespace zorppaper {

bool ROLL;

namespace {

void (*ROWSINK)(const BYTE* ROW);
void (*PROGRESSSINK)(unsigned long long BYTES);
unsigned long long LOGSIZE;
BYTE ROW[ROWBYTES];  // the sinks' row: 8 pixel rows of SCREENWIDTH, the line at the left

void LINEDONE() {
  for (WORD Y = 0; Y < 8; ++Y) std::memcpy(ROW + Y * SCREENWIDTH, ROLLPIXELS[Y], ROLLDOTS);
  ROWSINK(ROW);
}

// With a printer output the log is read twice: each pass is half of the progress.
void FIRSTHALF(unsigned long long BYTES) { PROGRESSSINK(BYTES / 2); }
void SECONDHALF(unsigned long long BYTES) { PROGRESSSINK((LOGSIZE + BYTES) / 2); }
void NOROW(const BYTE*) {}

bool REGULARFILE(std::string_view NAME) {
  char PATH[4096];
  if (NAME.size() >= sizeof PATH) return false;
  std::memcpy(PATH, NAME.data(), NAME.size());
  PATH[NAME.size()] = 0;
  struct stat ST {};
  return ::stat(PATH, &ST) == 0 && S_ISREG(ST.st_mode);
}

}  // namespace

void ROLLPAPER(void (*PAPERROW)(const BYTE* ROW), void (*PROGRESS)(unsigned long long BYTES)) {
  ROWSINK = PAPERROW;
  PROGRESSSINK = PROGRESS;
  std::memset(ROW, BACKCOLOUR, sizeof ROW);
  bool PRINTER = OUTPUTS[PRINTOUTPUT].WANTED;
  // The printer's pass reads the log again: a pipe would give it nothing the second time.
  if (PRINTER && !REGULARFILE(LOGNAME))
    GIVEUP(LOGNAME, ": not a regular file, and --print with --roll reads the log twice");
  LOGSIZE = PRINTER ? FILESIZE(LOGNAME) : 0;
  ROLLLOG(LINEDONE, PRINTER ? FIRSTHALF : PROGRESS);
  if (!PRINTER) return;
  if (WORD CODE = OPENLOG()) GIVEUP(LOGNAME, ": ", OPENFAILURE(CODE));
  REPLAYLOG(NOROW, SECONDHALF);
}

void ROLLTEXTROW(const BYTE* PIXELS) {
  // The row is SCREENWIDTH wide with background past the line: its Braille is trimmed
  // to the line's.
  if (ROLLGRAPHICS && !NOGRAPHICS) {
    BRAILLEROW(PIXELS);
    return;
  }
  for (BYTE K = 0; K < ROLLCHARS; ++K) PUTGLYPH(ROLLCODES[K]);
  ENDTEXTLINE();
}

}  // namespace zorppaper
