// The emulator's global state and procedures.
#pragma once
#include "common/chars.h"
#include "common/pstring.h"
#include "common/translate.h"
#include "platform/dos.h"
#include "serial/com.h"

namespace zorp {

// What both programs share.
using namespace common;

// Settings in force.
extern PORTTYPE TTYPORT;
extern BAUDTYPE TTYBAUD;
// The bit rate the command line gave for this run: it wins over ZORP.DAT's until ALT-S
// chooses another. ZORP.DAT keeps its own; on a first run the setup takes it as its
// answer, so the file stores it.
extern bool BAUDGIVEN;
extern BAUDTYPE GIVENBAUD;
extern PARITYTYPE TTYPARITY;
extern LENGTHTYPE TTYLENGTH;
extern STOPTYPE TTYSTOP;
extern FLOWTYPE TTYFLOW;

// ZORP.DAT as stored: port, data bits, stop bits, speed, parity, flow control.
constexpr WORD SETUPSIZE = 6;
extern BYTE SETUPINFO[SETUPSIZE];
extern DOSFILE SETUPFILE;

extern CHAR CHCOM;  // the byte last received; in a graphics block its count
extern CHAR CH;     // the key last read; in a graphics block the current data byte
extern bool DONE;
extern BYTE I;    // column within a graphics block
extern BYTE BIT;  // bit within a graphics byte
extern DOSFILE LOGFILE;
extern LONGINT LOGSIZE;  // the last run's log, at start-up
// Bytes written to this run's log; a session of days at the highest rate passes LONGINT's
// range.
extern unsigned long long LOGWRITTEN;
// What became of the last session's log at start-up: none to keep (no log, or an empty
// one, used again), kept as ZORP.BAK, or not kept (ZORP_KEEP=0).
enum LASTSESSIONTYPE : BYTE { NOLASTSESSION, LASTKEPT, LASTNOTKEPT };
extern LASTSESSIONTYPE LASTSESSION;
// TEXT written to the log, and counted.
void LOGTEXT(std::string_view TEXT);
extern LOGCODE TRANSLATE;  // the log form of the byte being handled

// Keys read while a graphics block waits for its bytes, from the first extended key on
// (ALT-S, say): they wait, and are served after the block as if typed just after it.
constexpr WORD HELDKEYSIZE = 32;  // codes: an extended key takes two
extern CHAR HELDKEYS[HELDKEYSIZE];
extern WORD HELDCOUNT;
extern WORD HELDFIRST;
void HOLDKEY(CHAR C);
// KEYPRESSED and READKEY, held keys first.
bool KEYWAITING();
CHAR GETKEY();

// VALUE's decimal digits appended to S, each three from the right apart by SEPARATOR
// (0: none): 2773 becomes "2,773".
template <std::size_t N>
void APPENDNUMBER(PSTRING<N>& S, unsigned long long VALUE, char SEPARATOR = 0) {
  char DIGITS[32];
  int K = 0;
  do {
    if (SEPARATOR && K % 4 == 3) DIGITS[K++] = SEPARATOR;
    DIGITS[K++] = static_cast<char>('0' + VALUE % 10);
    VALUE /= 10;
  } while (VALUE > 0);
  while (K > 0) S.APPEND(DIGITS[--K]);
}

// Exit codes of the failures found at start-up (the values of sysexits.h, as zorplog's).
constexpr WORD EXITUSAGE = 64;  // a setting that can't be used (ZORP_KEEP)
constexpr WORD EXITINUSE = 75;  // another process writes the log
// FONT.DAT found nowhere: EXITNOFONT, as zorplog.

// The whole program: start-up, main loop, shutdown.
void ZORPMAIN();

// One received byte (in CHCOM): logged, then drawn; an escape reads a graphics block.
void HANDLEBYTE();
// The bytes the ring holds now, up to RUNSIZE of them and up to an escape, logged with
// one write and drawn with one OUTSTRING; an escape then goes to HANDLEBYTE. The log and
// the screen are those of one HANDLEBYTE per byte: a run only saves the calls between.
constexpr WORD RUNSIZE = 255;  // the most OUTSTRING draws at once
extern char RUNTEXT[RUNSIZE];
extern char RUNLOG[RUNSIZE * 4 + 4];  // log forms of up to 4 characters, each copied whole
void HANDLERECEIVED();
// Every byte still unread in the port's ring, handled in turn (after the setup screen,
// before the port is closed).
void HANDLEWAITING();

// Configuration: ZORP.DAT loaded or made at start-up, the settings applied, the setup
// screen, and the reconfiguration on ALT-S.
void LOADSETUP();
void APPLYSETUP();
void SETUP();
void RECONFIGURE();

}  // namespace zorp
