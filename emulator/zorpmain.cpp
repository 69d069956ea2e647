// The emulator's spine: start-up in its fixed order, the polling main loop, shutdown.
#include "common/cellscreen.h"
#include "emulator/zorp.h"
#include "platform/bios.h"

namespace zorp {

PORTTYPE TTYPORT;
BAUDTYPE TTYBAUD;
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
  if (error) RUNERROR(error);
}

// One key from the main loop: ordinary keys go out of the port, ALT-X ends, ALT-S
// reconfigures, other extended keys are dropped.
void HANDLEKEY() {
  CH = READKEY();
  if (CH != 0) {
    WRITECOM(TTYPORT, CH);
    return;
  }
  CH = READKEY();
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

  if (!LOADFONT()) {
    CONSOLEWRITELN("Error: FONT.DAT not found");
    HALT(0);
  }
  KEEPLASTLOG();
  if (WORD error = REWRITEFILE(LOGFILE, "ZORP.LOG")) RUNERROR(error);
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
      CHCOM = READCOM(TTYPORT);
      HANDLEBYTE();
    } else if (KEYPRESSED()) {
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
