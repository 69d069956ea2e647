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
LOGCODE TRANSLATE;

namespace {

void DRAWBANNER() {
  OUTSTRING("HP82240 Infrared Printer Emulation");
  OUTSTRING(CRLF);
  OUTSTRING(" \x86 Hit ALT-S for configuration");
  OUTSTRING(CRLF);
  OUTSTRING(CRLF);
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
