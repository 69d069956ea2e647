// The printer's own paper: the received bytes rebuilt from the log and printed by the
// printer's rules, one line of 168 x 8 dots at a time.
#include "paper/roll.h"

#include <cstring>

#include "common/cellscreen.h"
#include "common/chars.h"
#include "common/logdecoder.h"

namespace zorppaper {

BYTE ROLLPIXELS[8][ROLLDOTS];
BYTE ROLLCODES[ROLLMAXCHARS];
BYTE ROLLCHARS;
bool ROLLGRAPHICS;
WORD ROLLX;
bool ROLLEXPANDED;
bool ROLLUNDERLINE;

namespace {

// The escape codes the printer takes after ESC; 1 to 166 are graphics counts.
constexpr BYTE MAXGRAPHICS = 166;
constexpr BYTE CHARSETA = 248;
constexpr BYTE CHARSETB = 249;
constexpr BYTE UNDERLINEOFF = 250;
constexpr BYTE UNDERLINEON = 251;
constexpr BYTE EXPANDEDOFF = 252;
constexpr BYTE EXPANDEDON = 253;
constexpr BYTE SELFTEST = 254;
constexpr BYTE RESET = 255;
constexpr BYTE SELFTESTPERLINE = 24;

enum ROLLSTATE : BYTE { TEXTINPUT, AFTERESCAPE, GRAPHICSINPUT };

void (*LINESINK)();
ROLLSTATE STATE;
WORD GRAPHICSLEFT;
bool AFTERCR;  // a line feed straight after a carriage return ends no second line
bool PRINTED;  // a line has gone to the sink

void CLEARLINE() {
  std::memset(ROLLPIXELS, common::BACKCOLOUR, sizeof ROLLPIXELS);
  ROLLCHARS = 0;
  ROLLGRAPHICS = false;
  ROLLX = 0;
}

void ENDLINE() {
  LINESINK();
  PRINTED = true;
  CLEARLINE();
}

void PUTCOLUMN(BYTE DOTS, BYTE COLOUR) {
  for (WORD Y = 0; Y < 8; ++Y) {
    if ((DOTS >> Y) & 1) ROLLPIXELS[Y][ROLLX] = COLOUR;
  }
  ++ROLLX;
}

// A character: its glyph's 6 columns and a blank one, each twice in expanded print,
// the bottom dot of each inked while underline is on; on the next line when it does
// not fit whole on this one.
void PUTCHARACTER(BYTE CODE) {
  const WORD WIDTH = ROLLEXPANDED ? 14 : 7;
  if (ROLLX + WIDTH > ROLLDOTS) ENDLINE();
  for (BYTE K = 0; K < 7; ++K) {
    BYTE DOTS = K < 6 ? common::FONTDATA[CODE][K] : 0;
    if (ROLLUNDERLINE) DOTS = static_cast<BYTE>(DOTS | 0x80);
    PUTCOLUMN(DOTS, common::TEXTCOLOUR);
    if (ROLLEXPANDED) PUTCOLUMN(DOTS, common::TEXTCOLOUR);
  }
  if (ROLLCHARS < ROLLMAXCHARS) ROLLCODES[ROLLCHARS++] = CODE;
}

// A graphics column; past the line's last dot it is dropped.
void PUTGRAPHICS(BYTE DOTS) {
  if (ROLLX >= ROLLDOTS) return;
  PUTCOLUMN(DOTS, common::GRAPHICSCOLOUR);
  ROLLGRAPHICS = true;
}

void PRINTSELFTEST() {
  for (WORD CODE = 32; CODE <= 255; ++CODE) {
    PUTCHARACTER(static_cast<BYTE>(CODE));
    if ((CODE - 32 + 1) % SELFTESTPERLINE == 0) ENDLINE();
  }
  if (ROLLX > 0) ENDLINE();
}

void ESCAPECODE(BYTE CODE) {
  STATE = TEXTINPUT;
  if (CODE >= 1 && CODE <= MAXGRAPHICS) {
    STATE = GRAPHICSINPUT;
    GRAPHICSLEFT = CODE;
    return;
  }
  switch (CODE) {
    case UNDERLINEOFF:
      ROLLUNDERLINE = false;
      break;
    case UNDERLINEON:
      ROLLUNDERLINE = true;
      break;
    case EXPANDEDOFF:
      ROLLEXPANDED = false;
      break;
    case EXPANDEDON:
      ROLLEXPANDED = true;
      break;
    case SELFTEST:
      PRINTSELFTEST();
      break;
    case RESET:
      ROLLEXPANDED = false;
      ROLLUNDERLINE = false;
      CLEARLINE();
      break;
    case CHARSETA:  // one character set only: taken, nothing changes
    case CHARSETB:
    default:  // 0 and 167 to 247 print nothing
      break;
  }
}

// Rebuilding the received bytes from the log.
bool LOGENDED;      // no more bytes
bool ENDSAFTER;     // the log was cut after the byte handed out last
bool COUNTWAITING;  // a block's count byte comes next
BYTE COUNTBYTE;
WORD BLOCKLEFT;  // data bytes of the block still to come

// Two hexadecimal digits, high first, as the decoder reads them; false when the log
// ends before both are there.
bool READHEXPAIR(BYTE& VALUE) {
  CHAR HIGH = common::READCHAR();
  CHAR LOW = common::READCHAR();
  if (HIGH == common::CTRLZ || LOW == common::CTRLZ) return false;
  VALUE = static_cast<BYTE>(16 * common::HEXVALUE(HIGH) + common::HEXVALUE(LOW));
  return true;
}

void RESETRECEIVED() {
  LOGENDED = false;
  ENDSAFTER = false;
  COUNTWAITING = false;
  BLOCKLEFT = 0;
}

// The next received byte, rebuilt from the log; false at its end.
bool NEXTRECEIVED(BYTE& B) {
  if (LOGENDED) return false;
  if (ENDSAFTER) {
    LOGENDED = true;
    return false;
  }
  if (COUNTWAITING) {
    COUNTWAITING = false;
    B = COUNTBYTE;
    return true;
  }
  if (BLOCKLEFT > 0) {
    --BLOCKLEFT;
    if (READHEXPAIR(B)) return true;
    LOGENDED = true;
    return false;
  }
  CHAR C = common::READCHAR();
  if (C == common::CTRLZ) {
    LOGENDED = true;
    return false;
  }
  if (C == common::BACKSLASH) {
    common::CHCOM = C;
    common::DECODESEQUENCE();
    C = common::CHCOM;
  } else if (C == common::ESCAPE) {
    // The header "(Gfx)" is skipped unread; then the count, then its data bytes.
    bool CUT = false;
    for (int SKIP = 0; SKIP < 5; ++SKIP) CUT = common::READCHAR() == common::CTRLZ || CUT;
    if (CUT || !READHEXPAIR(COUNTBYTE)) {
      ENDSAFTER = true;
    } else {
      COUNTWAITING = true;
      BLOCKLEFT = COUNTBYTE == 0 ? 256 : COUNTBYTE;
    }
  }
  B = C;
  return true;
}

}  // namespace

void ROLLSTART(void (*LINEDONE)()) {
  LINESINK = LINEDONE;
  STATE = TEXTINPUT;
  GRAPHICSLEFT = 0;
  AFTERCR = false;
  PRINTED = false;
  ROLLEXPANDED = false;
  ROLLUNDERLINE = false;
  CLEARLINE();
}

void ROLLBYTE(BYTE B) {
  switch (STATE) {
    case GRAPHICSINPUT:
      PUTGRAPHICS(B);
      if (--GRAPHICSLEFT == 0) STATE = TEXTINPUT;
      return;
    case AFTERESCAPE:
      ESCAPECODE(B);
      return;
    case TEXTINPUT:
      break;
  }
  bool CR = false;
  if (B == common::ESCAPE) {
    STATE = AFTERESCAPE;
  } else if (B == 13) {
    ENDLINE();
    CR = true;
  } else if (B == 10) {
    if (!AFTERCR) ENDLINE();
  } else {
    PUTCHARACTER(B);
  }
  AFTERCR = CR;
}

void ROLLFINISH() {
  if (ROLLX > 0 || !PRINTED) ENDLINE();
}

void ROLLLOG(void (*LINEDONE)(), void (*PROGRESS)(unsigned long long BYTES)) {
  common::RESETLOG();
  RESETRECEIVED();
  ROLLSTART(LINEDONE);
  WORD ITEMS = 0;
  BYTE B;
  while (NEXTRECEIVED(B)) {
    ROLLBYTE(B);
    if (++ITEMS == 4096) {
      ITEMS = 0;
      PROGRESS(common::LOGTAKEN());
    }
  }
  PROGRESS(common::LOGTAKEN());
  CLOSEFILE(common::LOGFILE);
  ROLLFINISH();
}

}  // namespace zorppaper
