// ZORP.DAT, the setup screen and the reconfiguration on ALT-S.
#include "common/cellscreen.h"
#include "common/pstring.h"
#include "emulator/zorp.h"
#include "platform/bios.h"

namespace zorp {

namespace {

constexpr std::string_view SETUPNAME = "ZORP.DAT";

// The largest value each stored byte may hold (the data-bits byte is never used).
constexpr BYTE SETUPLIMIT[SETUPSIZE] = {COM2, D8, S2, B115200, SPACE, XONXOFF};

bool SETUPVALID() {
  for (WORD k = 0; k < SETUPSIZE; ++k) {
    if (k != 1 && SETUPINFO[k] > SETUPLIMIT[k]) return false;
  }
  return true;
}

// Waits for one of the characters from FIRST to LAST; every other code is dropped,
// the two codes of an extended key included, each tested on its own.
CHAR READCHOICE(CHAR FIRST, CHAR LAST) {
  do {
    CH = GETKEY();
  } while (CH < FIRST || CH > LAST);
  return CH;
}

void OUTLINE(std::string_view TEXT) {
  OUTSTRING(TEXT);
  OUTSTRING(CRLF);
}

// What to do about a ZORP.DAT that can't be read or is too short: said after the error
// line when the program stops on it.
void SETUPHINT() { CONSOLEWRITELN("Delete ZORP.DAT to set up again: the next start asks."); }

// ZORP.DAT is written only as the directory's own file, never through a link to a file
// elsewhere (a link planted in a shared directory would have it overwrite that file).
void REWRITESETUP() {
  if (WORD error = REWRITEOWNFILE(SETUPFILE, SETUPNAME)) RUNERROR(error, SETUPNAME, OPENREASON());
}

void WRITESETUP() {
  BLOCKWRITE(SETUPFILE, SETUPINFO, SETUPSIZE);
  CLOSEFILE(SETUPFILE);
}

// First run: the file is created before anything is asked. Until its 6 bytes are
// written an interruption removes it again, so that no later start meets an empty file.
void CREATESETUP(bool MISSING) {
  if (!MISSING) SETEXITPROC(SETUPHINT);  // a file there that can't be read
  REWRITESETUP();
  SETEXITPROC(nullptr);
  if (MISSING) MARKINCOMPLETE(SETUPNAME);
  OUTLINE("Configuration file not found:");
  SETUP();
  WRITESETUP();
  MARKCOMPLETE();
}

// A file holding a value outside its range (only one written by other means can) is
// made anew through the setup screen too, but it is replaced only once both choices
// are made: an interruption leaves the user's file as it was.
void REPLACESETUP() {
  OUTLINE("Configuration file not found:");
  SETUP();
  REWRITESETUP();
  WRITESETUP();
}

}  // namespace

void LOADSETUP() {
  if (WORD error = RESETFILE(SETUPFILE, SETUPNAME, READWRITEACCESS)) {
    CREATESETUP(error == DOSFILENOTFOUND);
    return;
  }
  SETEXITPROC(SETUPHINT);
  BLOCKREAD(SETUPFILE, SETUPINFO, SETUPSIZE);
  CLOSEFILE(SETUPFILE);
  SETEXITPROC(nullptr);
  if (!SETUPVALID()) REPLACESETUP();
}

void APPLYSETUP() {
  TTYPORT = static_cast<PORTTYPE>(SETUPINFO[0]);
  TTYLENGTH = D8;
  TTYSTOP = static_cast<STOPTYPE>(SETUPINFO[2]);
  TTYBAUD = BAUDGIVEN ? GIVENBAUD : static_cast<BAUDTYPE>(SETUPINFO[3]);
  TTYPARITY = static_cast<PARITYTYPE>(SETUPINFO[4]);
  TTYFLOW = static_cast<FLOWTYPE>(SETUPINFO[5]);
}

void SETUP() {
  OUTLINE("HP82240 Printer Emulation Setup");
  OUTLINE("");
  OUTLINE("COM Port:");
  OUTLINE(" 1. COM1");
  OUTLINE(" 2. COM2");
  OUTSTRING("> ");
  CHAR PORT = READCHOICE('1', '2');
  SETUPINFO[0] = static_cast<BYTE>(PORT - '1');
  OUTSTRING("COM");
  char ECHO = static_cast<char>(PORT);
  OUTLINE(std::string_view(&ECHO, 1));
  OUTLINE("");
  OUTLINE("Baud Rate:");
  OUTLINE("");
  if (BAUDGIVEN) {
    // The command line gave the rate for this run (-b): it is the answer, and only the
    // port is asked for.
    SETUPINFO[3] = GIVENBAUD;
    PSTRING<40> ANSWER = std::string_view("> ");
    APPENDNUMBER(ANSWER, 115200 / BAUDDIVISOR[GIVENBAUD]);
    for (char C : std::string_view(" (from the command line)")) ANSWER.APPEND(C);
    OUTLINE(ANSWER);
  } else {
    OUTLINE(" 1. 1200");
    OUTLINE(" 2. 2400");
    OUTLINE(" 3. 4800");
    OUTLINE(" 4. 9600");
    OUTSTRING("> ");
    CHAR SPEED = READCHOICE('1', '4');
    SETUPINFO[3] = static_cast<BYTE>(SPEED - '0' + 3);
    static constexpr std::string_view SPEEDTEXT[4] = {"12", "24", "48", "96"};
    OUTSTRING(SPEEDTEXT[SPEED - '1']);
    OUTLINE("00");
  }
  SETUPINFO[1] = D8;
  SETUPINFO[2] = S2;
  SETUPINFO[4] = NONE;
  SETUPINFO[5] = NO;
  OUTLINE("");
}

// What arrived while the setup screen was up is handled before the old port closes, so
// the printout keeps it (it shows after the setup text). ALT-X inside a block among it
// ends the program with the old port still open.
void RECONFIGURE() {
  BAUDGIVEN = false;  // ALT-S asks for both: the speed chosen is the one in force
  SETUP();
  // A ZORP.DAT that is a symbolic link (to the user's own settings elsewhere, or one
  // planted in a shared directory) is read but never written: on ALT-S that does not end
  // the session, the choice holds for this run and is not stored.
  std::string_view TARGET = LINKTARGET(SETUPNAME);
  if (!TARGET.empty()) {
    CONSOLEWRITELN("Setup not stored (it holds for this run): ZORP.DAT is a symbolic link to ",
                   TARGET);
  } else {
    REWRITESETUP();
    WRITESETUP();
  }
  HANDLEWAITING();
  if (DONE) return;
  EXITCOM(TTYPORT);
  APPLYSETUP();
  INITCOM(TTYPORT, TTYBAUD, TTYPARITY, TTYLENGTH, TTYSTOP, TTYFLOW);
}

}  // namespace zorp
