// --roll: the printer's lines handed to the row sinks in place of the screen's rows, and
// the transcript of those lines.
#include <sys/stat.h>

#include <cstring>

#include "common/glyphs.h"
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

constexpr WORD BRAILLECHARS = ROLLDOTS / 2;
// The longest line: 84 Braille characters of 3 bytes (24 characters take fewer).
char LINE[BRAILLECHARS * 3 + 1];

// Braille dot bits by pixel: left column dots 1, 2, 3, 7, right column 4, 5, 6, 8.
constexpr BYTE DOTBIT[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

void BRAILLE(const BYTE* PIXELS, WORD TOP) {
  WORD LENGTH = 0;
  WORD KEPT = 0;  // the length without trailing blanks
  for (WORD C = 0; C < BRAILLECHARS; ++C) {
    BYTE DOTS = 0;
    for (WORD Y = 0; Y < 4; ++Y) {
      const BYTE* P = PIXELS + (TOP + Y) * SCREENWIDTH + 2 * C;
      if (P[0] != BACKCOLOUR) DOTS = static_cast<BYTE>(DOTS | DOTBIT[Y][0]);
      if (P[1] != BACKCOLOUR) DOTS = static_cast<BYTE>(DOTS | DOTBIT[Y][1]);
    }
    // U+2800 + DOTS in UTF-8.
    LINE[LENGTH++] = static_cast<char>(0xE2);
    LINE[LENGTH++] = static_cast<char>(0xA0 | (DOTS >> 6));
    LINE[LENGTH++] = static_cast<char>(0x80 | (DOTS & 0x3F));
    if (DOTS != 0) KEPT = LENGTH;
  }
  LINE[KEPT] = '\n';
  WRITEOUTPUT(TEXTOUTPUT, LINE, KEPT + 1u);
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
  if (ROLLGRAPHICS && !NOGRAPHICS) {
    BRAILLE(PIXELS, 0);
    BRAILLE(PIXELS, 4);
    return;
  }
  WORD LENGTH = 0;
  WORD KEPT = 0;
  for (BYTE K = 0; K < ROLLCHARS; ++K) {
    const GLYPHTEXT& T = GLYPHUTF8[ROLLCODES[K]];
    for (BYTE B = 0; B < T.LEN; ++B) LINE[LENGTH++] = T.UTF8[B];
    if (ROLLCODES[K] != ' ') KEPT = LENGTH;
  }
  LINE[KEPT] = '\n';
  WRITEOUTPUT(TEXTOUTPUT, LINE, KEPT + 1u);
}

}  // namespace zorppaper
