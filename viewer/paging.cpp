// Paged output: what the viewer adds to each character the cell screen draws. Line feeds
// and wraps count lines, characters and line ends go to the printer, and after every
// 23 line advances the replay stops at "< More >" for a key.
#include "platform/bios.h"
#include "viewer/zorplog.h"

namespace zorplog {

namespace {

void LINEFEED() {
  ++LINES;
  PRINTERLINEFEED();
}

// The screen's wrap starts a new row but sends nothing to the printer.
void WRAP() { ++LINES; }

void CHARACTERDONE() {
  if (LINES == PAGELINES) PAGESTOP();
}

// Draws a text on the screen only.
void SHOW(std::string_view S) {
  bool SAVED = PRINTING;
  PRINTING = false;
  OUTSTRING(S);
  PRINTING = SAVED;
}

}  // namespace

const OUTCHARSTEPS VIEWERSTEPS = {LINEFEED, PRINTERCARRIAGERETURN, PRINTERGLYPH, WRAP,
                                  CHARACTERDONE};

void PAGESTOP() {
  // The printer has all the screen shows before the user is asked.
  PRINTFLUSH();
  LINES = 0;
  WHEREX = 1;
  SHOW("< More >");
  CHAR KEY = READKEY();
  if (KEY == 0 && READKEY() == SCANALTX) DONE = true;
  // Keys typed ahead answer this stop only.
  while (KEYPRESSED()) READKEY();
  WHEREX = 1;
  SHOW("        ");
  WHEREX = 1;
  LINES = KEY == 13 ? PAGELINES - 1 : 0;
}

}  // namespace zorplog
