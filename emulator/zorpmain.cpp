// The emulator's spine: start-up in its fixed order, the polling main loop, shutdown.
#include "common/cellscreen.h"
#include "emulator/zorp.h"
#include "platform/bios.h"

namespace zorp {

PORTTYPE TTYPORT;
BAUDTYPE TTYBAUD;
bool BAUDGIVEN;
BAUDTYPE GIVENBAUD;
PARITYTYPE TTYPARITY;
LENGTHTYPE TTYLENGTH;
STOPTYPE TTYSTOP;
FLOWTYPE TTYFLOW;
BYTE SETUPINFO[SETUPSIZE];
DOSFILE SETUPFILE;
CHAR CHCOM;
CHAR CH;
bool DONE;
BYTE I;
BYTE BIT;
DOSFILE LOGFILE;
LONGINT LOGSIZE;
LOGCODE TRANSLATE;
char RUNTEXT[RUNSIZE];
char RUNLOG[RUNSIZE * 4 + 4];
CHAR HELDKEYS[HELDKEYSIZE];
WORD HELDCOUNT;
WORD HELDFIRST;

void HOLDKEY(CHAR C) {
  HELDKEYS[(HELDFIRST + HELDCOUNT) % HELDKEYSIZE] = C;
  ++HELDCOUNT;
}

bool KEYWAITING() { return HELDCOUNT > 0 || KEYPRESSED(); }

CHAR GETKEY() {
  if (HELDCOUNT == 0) return READKEY();
  CHAR C = HELDKEYS[HELDFIRST];
  HELDFIRST = static_cast<WORD>((HELDFIRST + 1) % HELDKEYSIZE);
  --HELDCOUNT;
  return C;
}

namespace {

void DRAWBANNER() {
  OUTSTRING("HP82240 Infrared Printer Emulation");
  OUTSTRING(CRLF);
  OUTSTRING(" \x86 Hit ALT-S for configuration");
  OUTSTRING(CRLF);
  OUTSTRING(CRLF);
}

// A restart keeps what the last run received: a ZORP.LOG with anything in it becomes
// ZORP.BAK (one generation) before the new log is created. A rename that fails stops
// the program before anything is emptied; a log that is a device or a pipe has nothing
// to keep.
void KEEPLASTLOG() {
  WORD error = GETFILESIZE("ZORP.LOG", LOGSIZE);
  if (error == DOSFILENOTFOUND || (error == 0 && LOGSIZE == 0)) return;
  if (error == 0) error = RENAMEFILE("ZORP.LOG", "ZORP.BAK");
  if (error) RUNERROR(error, "ZORP.LOG");
}

// One key from the main loop: ordinary keys go out of the port, ALT-X ends, ALT-S
// reconfigures, other extended keys are dropped.
void HANDLEKEY() {
  CH = GETKEY();
  if (CH != 0) {
    WRITECOM(TTYPORT, CH);
    return;
  }
  CH = GETKEY();
  if (CH == SCANALTX) {
    DONE = true;
  } else if (CH == SCANALTS) {
    RECONFIGURE();
  }
}

}  // namespace

void ZORPMAIN() {
  COMSTARTUP();
  OUTCHARHOOKS = {};
  HELDCOUNT = 0;
  HELDFIRST = 0;

  if (!LOADFONT()) {
    CONSOLEWRITELN("Error: FONT.DAT not found");
    HALT(0);
  }
  KEEPLASTLOG();
  if (WORD error = REWRITEFILE(LOGFILE, "ZORP.LOG")) RUNERROR(error, "ZORP.LOG");
  // Console text is drawn through the BIOS from here on; the machine layer always does.
  SETVIDEOMODE(MODEGRAPHICS);
  WHEREX = 1;
  WHEREY = 1;
  DRAWBANNER();
  LOADSETUP();
  APPLYSETUP();
  INITCOM(TTYPORT, TTYBAUD, TTYPARITY, TTYLENGTH, TTYSTOP, TTYFLOW);

  DONE = false;
  do {
    if (COMRECEIVED(TTYPORT)) {
      HANDLERECEIVED();
    } else if (KEYWAITING()) {
      HANDLEKEY();
    }
  } while (!DONE);

  SETVIDEOMODE(MODETEXT);
  CLOSEFILE(LOGFILE);
  EXITCOM(TTYPORT);
  CONSOLEWRITELN("HP82240 Infrared Printer Emulator");
  CONSOLEWRITELN("");
  HALT(0);
}

}  // namespace zorp
