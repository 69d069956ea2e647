// Reading the log back: characters as from a DOS text file, backslash codes turned back
// into byte values, and graphics blocks drawn on the screen and passed to the printer.
#include "common/logdecoder.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "common/cellscreen.h"
#include "common/printer.h"

namespace common {

DOSFILE LOGFILE;
CHAR CHCOM;
BYTE I;
LOGCODE XLAT;

namespace {

// The log is read a buffer at a time. The end is known as soon as the last character
// has been read (the buffer is empty and the file has no more), as a DOS text file's end
// test knows it. The last LOGKEEP characters read stay in front of each new fill, so
// that the decoder can always go back over the characters of a code.
constexpr WORD LOGKEEP = 3;
CHAR LOGBUFFER[LOGKEEP + 4096];
WORD LOGPOS;                   // the next character
WORD LOGCOUNT;                 // the end of what the buffer holds
bool LOGDRY;                   // the file has no more
unsigned long long LOGFILLED;  // characters read from the file so far

bool FILLLOG() {
  if (LOGDRY) return false;
  for (WORD K = 0; K < LOGKEEP; ++K) LOGBUFFER[K] = LOGBUFFER[LOGCOUNT - LOGKEEP + K];
  WORD GOT = READTEXT(LOGFILE, LOGBUFFER + LOGKEEP, sizeof LOGBUFFER - LOGKEEP);
  LOGPOS = LOGKEEP;
  LOGCOUNT = static_cast<WORD>(LOGKEEP + GOT);
  LOGDRY = GOT == 0;
  LOGFILLED += GOT;
  return !LOGDRY;
}

constexpr std::array<signed char, 256> BUILDHEXDIGITS() {
  std::array<signed char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<signed char>(HEXVALUE(static_cast<CHAR>(c)));
  return table;
}
constexpr std::array<signed char, 256> HEXDIGITS = BUILDHEXDIGITS();

// A block's data bytes, read before they are drawn and printed.
BYTE BLOCKDATA[256];

// Two digits, high first; a character that is no digit counts as -1, modulo 256. A
// byte cut short by the end of the log is 00h, a blank column.
bool READHEXBYTEBEFOREEND(BYTE& VALUE) {
  CHAR HIGH = READCHAR();
  CHAR LOW = READCHAR();
  if (HIGH == CTRLZ || LOW == CTRLZ) {
    VALUE = 0;
    return false;
  }
  VALUE = static_cast<BYTE>(16 * HEXDIGITS[HIGH] + HEXDIGITS[LOW]);
  return true;
}

// Sixteen characters at DIGITS as eight bytes at OUT, when all sixteen are hexadecimal
// digits (false, and nothing stored, otherwise): each byte of a vector one character
// (the build is little-endian).
bool SIXTEENDIGITS(const CHAR* DIGITS, BYTE* OUT) {
  using CHARS16 = BYTE __attribute__((vector_size(16)));
  using PAIRS8 = std::uint16_t __attribute__((vector_size(16)));
  using BYTES8 = BYTE __attribute__((vector_size(8)));
  CHARS16 X;
  std::memcpy(&X, DIGITS, 16);
  CHARS16 LETTER = (X >= 'A') & (X <= 'F');
  CHARS16 DIGIT = (X >= '0') & (X <= '9');
  std::uint64_t VALID[2];
  CHARS16 EITHER = LETTER | DIGIT;
  std::memcpy(VALID, &EITHER, 16);
  if ((VALID[0] & VALID[1]) != ~0ull) return false;
  CHARS16 VALUES = (X & 15) + (LETTER & 9);
  // Each pair of characters, the high digit first, as one 16-bit lane.
  PAIRS8 PAIRS = reinterpret_cast<PAIRS8>(VALUES);
  PAIRS = ((PAIRS << 4) | (PAIRS >> 8)) & 0xFF;
  BYTES8 BYTES = __builtin_convertvector(PAIRS, BYTES8);
  std::memcpy(OUT, &BYTES, 8);
  return true;
}

void READBLOCKDATA(WORD COUNT) {
  WORD COLUMN = 0;
  while (COLUMN < COUNT) {
    // Eight bytes at a time while their digits are all in the buffer and all digits.
    if (COLUMN + 8 <= COUNT && LOGCOUNT - LOGPOS >= 16 &&
        SIXTEENDIGITS(LOGBUFFER + LOGPOS, BLOCKDATA + COLUMN)) {
      COLUMN = static_cast<WORD>(COLUMN + 8);
      LOGPOS = static_cast<WORD>(LOGPOS + 16);
    } else if (LOGCOUNT - LOGPOS >= 2) {
      // Both digits are in the buffer.
      const CHAR* DIGITS = LOGBUFFER + LOGPOS;
      BLOCKDATA[COLUMN++] = static_cast<BYTE>(16 * HEXDIGITS[DIGITS[0]] + HEXDIGITS[DIGITS[1]]);
      LOGPOS = static_cast<WORD>(LOGPOS + 2);
    } else {
      READHEXBYTEBEFOREEND(BLOCKDATA[COLUMN++]);
    }
  }
}

// The set bits of each data byte in the graphics colour over pixel rows Y..Y+7 of its
// column (bit 0 the top), the clear ones leaving their pixels, so the block is laid over
// what the cells show.
void DRAWBLOCK(WORD X, WORD Y, WORD COUNT) {
  WORD AT = static_cast<WORD>(X + SCREENWIDTH * Y);
  BYTE* SEGMENT = VIDEOMEMORY;
  if (AT + 7u * SCREENWIDTH + COUNT <= VIDEOSEGMENTBYTES) {
    // Row by row: each pixel row of the block is one piece of the segment, done sixteen
    // columns at a time, each byte of a vector one column.
    using COLUMNS16 = BYTE __attribute__((vector_size(16)));
    for (WORD B = 0; B < 8; ++B) {
      BYTE* ROW = SEGMENT + AT + B * SCREENWIDTH;
      WORD COLUMN = 0;
      for (; COLUMN + 16 <= COUNT; COLUMN = static_cast<WORD>(COLUMN + 16)) {
        COLUMNS16 VALUES, PIXELS;
        std::memcpy(&VALUES, BLOCKDATA + COLUMN, 16);
        std::memcpy(&PIXELS, ROW + COLUMN, 16);
        COLUMNS16 SET = -((VALUES >> B) & 1);
        PIXELS = (PIXELS & ~SET) | (GRAPHICSCOLOUR & SET);
        std::memcpy(ROW + COLUMN, &PIXELS, 16);
      }
      for (; COLUMN < COUNT; ++COLUMN) {
        BYTE SET = static_cast<BYTE>(-((BLOCKDATA[COLUMN] >> B) & 1));
        ROW[COLUMN] = static_cast<BYTE>((ROW[COLUMN] & ~SET) | (GRAPHICSCOLOUR & SET));
      }
    }
    return;
  }
  // A block that runs past the end of the segment goes on at its start.
  for (WORD COLUMN = 0; COLUMN < COUNT; ++COLUMN) {
    for (WORD B = 0; B < 8; ++B) {
      if ((BLOCKDATA[COLUMN] >> B) & 1) {
        PUTPIXEL(static_cast<WORD>(X + COLUMN), static_cast<WORD>(Y + B), GRAPHICSCOLOUR);
      }
    }
  }
}

}  // namespace

void RESETLOG() {
  LOGPOS = LOGKEEP;
  LOGCOUNT = LOGKEEP;
  LOGDRY = false;
  LOGFILLED = 0;
}

CHAR READCHAR() {
  // At the end the 26 stays: the end is never read past.
  if (LOGPOS == LOGCOUNT && !FILLLOG()) return CTRLZ;
  return LOGBUFFER[LOGPOS++];
}

bool LOGEND() { return LOGPOS == LOGCOUNT && !FILLLOG(); }

WORD LOGSTART(const CHAR*& AT, WORD WANT) {
  // A pipe may give the first characters in more than one read.
  while (!LOGDRY && LOGCOUNT - LOGPOS < WANT && LOGCOUNT < sizeof LOGBUFFER) {
    WORD GOT =
        READTEXT(LOGFILE, LOGBUFFER + LOGCOUNT, static_cast<WORD>(sizeof LOGBUFFER - LOGCOUNT));
    LOGCOUNT = static_cast<WORD>(LOGCOUNT + GOT);
    LOGDRY = GOT == 0;
    LOGFILLED += GOT;
  }
  AT = LOGBUFFER + LOGPOS;
  return static_cast<WORD>(LOGCOUNT - LOGPOS);
}

unsigned long long LOGTAKEN() { return LOGFILLED - (LOGCOUNT - LOGPOS); }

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
  } else {
    // No code: the emulator logs a received backslash as itself, so it stands for
    // itself, and the characters after it are read again as the log text they are (a
    // line end, a block, another code). At the end of the log the 26s read stand for
    // no character.
    WORD AGAIN = 0;
    for (BYTE K = 1; K < XLAT.LEN; ++K)
      AGAIN = static_cast<WORD>(AGAIN + (static_cast<CHAR>(XLAT.DATA[K]) != CTRLZ));
    LOGPOS = static_cast<WORD>(LOGPOS - AGAIN);
  }
  CHCOM = static_cast<CHAR>(XLAT.DATA[0]);
}

void GRAPHICSBLOCK() {
  // The header "(Gfx)" is skipped unread.
  bool CUT = false;
  for (int SKIP = 0; SKIP < 5; ++SKIP) {
    if (READCHAR() == CTRLZ) CUT = true;
  }
  // A log that ends before the count is complete holds no block.
  BYTE COUNTBYTE;
  if (CUT || !READHEXBYTEBEFOREEND(COUNTBYTE)) return;
  CHCOM = static_cast<CHAR>(COUNTBYTE - 1);  // a count of 0 means 256 columns
  BYTES = static_cast<WORD>((CHCOM + 1) * 2);
  GRAPHICLINE = true;
  if (PRINTING) PRINTBLOCKHEADER();
  const WORD COUNT = static_cast<WORD>(CHCOM + 1);
  READBLOCKDATA(COUNT);
  DRAWBLOCK(static_cast<WORD>((WHEREX - 1) * 6), static_cast<WORD>((WHEREY - 1) * 8), COUNT);
  if (PRINTING) PRINTBLOCKCOLUMNS(BLOCKDATA, COUNT);
  // The cells the columns cover, counted from the count minus one: a block of 6 leaves
  // no empty cell behind it, and one of 256 covers 43 cells. No wrap test follows.
  WHEREX = static_cast<WORD>(WHEREX + CHCOM / 6 + 1);
}

namespace {

// The character just read into CHCOM: a code decoded to its byte, a block read and
// drawn, or the character drawn.
void REPLAYREAD() {
  if (CHCOM == BACKSLASH) DECODESEQUENCE();
  if (CHCOM == ESCAPE) {
    GRAPHICSBLOCK();
  } else {
    char C = static_cast<char>(CHCOM);
    OUTSTRING(std::string_view(&C, 1));
  }
}

}  // namespace

void REPLAYCHARACTER() {
  CHCOM = READCHAR();
  REPLAYREAD();
}

namespace {

// The characters a run of glyphs stops at: the start of a code or a block, a line end,
// and the 26 that stands for the end of the log.
constexpr std::array<bool, 256> BUILDENDSRUN() {
  std::array<bool, 256> table{};
  for (CHAR C : {BACKSLASH, ESCAPE, CHAR{10}, CHAR{13}, CTRLZ}) table[C] = true;
  return table;
}
constexpr std::array<bool, 256> ENDSRUN = BUILDENDSRUN();

}  // namespace

void REPLAYRUN() {
  CHCOM = READCHAR();
  if (ENDSRUN[CHCOM]) {
    REPLAYREAD();
    return;
  }
  // A glyph read from the buffer: it and the glyphs after it there, up to the one that
  // wraps the cursor to the next row.
  const WORD START = static_cast<WORD>(LOGPOS - 1);
  const WORD ROOM = WHEREX < CELLCOLUMNS ? static_cast<WORD>(CELLCOLUMNS - WHEREX + 1) : 1;
  const WORD LIMIT = LOGCOUNT - START < ROOM ? LOGCOUNT : static_cast<WORD>(START + ROOM);
  WORD END = LOGPOS;
  while (END < LIMIT) {
    if (ENDSRUN[LOGBUFFER[END]]) break;
    ++END;
  }
  LOGPOS = END;
  CHCOM = LOGBUFFER[END - 1];
  OUTSTRING(std::string_view(reinterpret_cast<const char*>(LOGBUFFER + START), END - START));
}

}  // namespace common
