// Reading the log back: characters as from a DOS text file, backslash codes turned back
// into byte values, and graphics blocks drawn on the screen and passed to the printer.
#include "common/logdecoder.h"

#include <array>

#include "common/cellscreen.h"
#include "common/printer.h"

DOSFILE LOGFILE;
CHAR CHCOM;
CHAR CH;
BYTE I;
BYTE BIT;
BYTE DATA;
LOGCODE XLAT;

namespace {

// One character read ahead, so that the end of the log is known as soon as its last
// character has been read, as a DOS text file's end test knows it.
CHAR NEXTCHAR;
bool NEXTREAD;

void READAHEAD() {
  if (!NEXTREAD) {
    NEXTCHAR = READTEXTCHAR(LOGFILE);
    NEXTREAD = true;
  }
}

constexpr std::array<signed char, 256> BUILDHEXDIGITS() {
  std::array<signed char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<signed char>(HEXVALUE(static_cast<CHAR>(c)));
  return table;
}
constexpr std::array<signed char, 256> HEXDIGITS = BUILDHEXDIGITS();

// Two digits, high first; a character that is no digit counts as -1, modulo 256.
BYTE READHEXBYTE() {
  int HIGH = HEXDIGIT(READCHAR());
  int LOW = HEXDIGIT(READCHAR());
  return static_cast<BYTE>(16 * HIGH + LOW);
}

}  // namespace

void RESETLOG() {
  NEXTCHAR = CTRLZ;
  NEXTREAD = false;
}

CHAR READCHAR() {
  READAHEAD();
  // At the end the 26 stays: the end is never read past.
  if (NEXTCHAR != CTRLZ) NEXTREAD = false;
  return NEXTCHAR;
}

bool LOGEND() {
  READAHEAD();
  return NEXTCHAR == CTRLZ;
}

int HEXDIGIT(CHAR C) { return HEXDIGITS[C]; }

void DECODESEQUENCE() {
  XLAT = LOGCODE();
  XLAT.APPEND('\\');
  CHAR SECOND = READCHAR();
  XLAT.APPEND(static_cast<char>(SECOND));
  XLAT.APPEND(static_cast<char>(READCHAR()));
  // A digit after the backslash means an octal code, one character longer.
  if (SECOND >= '0' && SECOND <= '9') XLAT.APPEND(static_cast<char>(READCHAR()));
  int FOUND = FINDCODE(XLAT);
  if (FOUND >= 0) {
    I = static_cast<BYTE>(FOUND);
    XLAT = LOGCODE();
    XLAT.APPEND(static_cast<char>(I));
  }
  // Without a match this is the backslash, and the characters read after it are lost.
  CHCOM = static_cast<CHAR>(XLAT.DATA[0]);
}

void GRAPHICSBLOCK() {
  // The header "(Gfx)" is skipped unread.
  for (int SKIP = 0; SKIP < 5; ++SKIP) READCHAR();
  CHCOM = static_cast<CHAR>(READHEXBYTE() - 1);  // a count of 0 means 256 columns
  BYTES = static_cast<WORD>((CHCOM + 1) * 2);
  GRAPHICLINE = true;
  if (PRINTING) PRINTBLOCKHEADER();
  WORD X = static_cast<WORD>((WHEREX - 1) * 6);
  WORD Y = static_cast<WORD>((WHEREY - 1) * 8);
  for (int COLUMN = 0; COLUMN <= CHCOM; ++COLUMN) {
    I = static_cast<BYTE>(COLUMN);
    DATA = READHEXBYTE();
    CH = DATA;
    // Set bits only: the block is laid over what the cells show.
    for (BIT = 0; BIT < 8; ++BIT) {
      if ((CH >> BIT) & 1) {
        PUTPIXEL(static_cast<WORD>(X + I), static_cast<WORD>(Y + BIT), GRAPHICSCOLOUR);
      }
    }
    if (PRINTING) PRINTBLOCKCOLUMN();
  }
  // The cells the columns cover, counted from the count minus one: a block of 6 leaves
  // no empty cell behind it, and one of 256 covers 43 cells. No wrap test follows.
  WHEREX = static_cast<WORD>(WHEREX + CHCOM / 6 + 1);
}
