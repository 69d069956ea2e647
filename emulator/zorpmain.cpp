// The emulator's spine: start-up in its fixed order, the polling main loop, shutdown.
#include "common/cellscreen.h"
#include "common/pstring.h"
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
unsigned long long LOGWRITTEN;
LASTSESSIONTYPE LASTSESSION;
LOGCODE TRANSLATE;
char RUNTEXT[RUNSIZE];
char RUNLOG[RUNSIZE * 4 + 4];
CHAR HELDKEYS[HELDKEYSIZE];
WORD HELDCOUNT;
WORD HELDFIRST;

void LOGTEXT(std::string_view TEXT) {
  WRITETEXT(LOGFILE, TEXT);
  LOGWRITTEN += TEXT.size();
}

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

// A failed claim or creation of ZORP.LOG stops the program; another zorp holding the log
// stops it as for the directory (75), naming that zorp.
void LOGERROR(WORD error) {
  if (error == 0) return;
  if (error == DOSSHARINGVIOLATION) {
    CONSOLEWRITELN("zorp: ZORP.LOG: ", OPENREASON());
    HALT(EXITINUSE);
  }
  RUNERROR(error, "ZORP.LOG", OPENREASON());
}

// The sessions kept beside the new one: ZORP.BAK the last, then ZORP.BAK.1, ZORP.BAK.2,
// ... back in time. ZORP_KEEP sets how many (0 keeps none).
constexpr WORD KEEPDEFAULT = 9;
constexpr WORD KEEPMOST = 999;

WORD KEEPCOUNT() {
  std::string_view SETTING = GETENV("ZORP_KEEP");
  if (SETTING.empty()) return KEEPDEFAULT;
  WORD COUNT = 0;
  bool VALID = SETTING.size() <= 3;
  for (char C : SETTING) {
    if (C < '0' || C > '9') VALID = false;
    COUNT = static_cast<WORD>(COUNT * 10 + (C - '0'));
  }
  if (!VALID || COUNT > KEEPMOST) {
    CONSOLEWRITELN("Error: ZORP_KEEP is not a number from 0 to 999: ", SETTING);
    HALT(EXITUSAGE);
  }
  return COUNT;
}

// The name of the N-th session back: ZORP.BAK for the first, then ZORP.BAK.1, ...
PSTRING<16> BAKNAME(WORD N) {
  PSTRING<16> NAME = std::string_view("ZORP.BAK");
  if (N <= 1) return NAME;
  NAME.APPEND('.');
  WORD NUMBER = static_cast<WORD>(N - 1);
  char DIGITS[3];
  int K = 0;
  do {
    DIGITS[K++] = static_cast<char>('0' + NUMBER % 10);
    NUMBER = static_cast<WORD>(NUMBER / 10);
  } while (NUMBER > 0);
  while (K > 0) NAME.APPEND(DIGITS[--K]);
  return NAME;
}

// FROM becomes TO, replacing it; a FROM that isn't there has nothing to move. A rename
// that fails stops the program before anything is emptied, naming both files.
void MOVEFILE(std::string_view FROM, std::string_view TO) {
  // Looked for first: in a read-only directory the rename of a missing file is refused too.
  LONGINT SIZE;
  if (GETFILESIZE(FROM, SIZE) == DOSFILENOTFOUND) return;
  WORD error = RENAMEFILE(FROM, TO);
  if (error == 0 || error == DOSFILENOTFOUND) return;
  PSTRING<64> WHAT = std::string_view("cannot rename ");
  for (char C : FROM) WHAT.APPEND(C);
  for (char C : std::string_view(" to ")) WHAT.APPEND(C);
  for (char C : TO) WHAT.APPEND(C);
  RUNERROR(error, WHAT, OPENREASON());
}

// A restart keeps what the last runs received: a ZORP.LOG with anything in it becomes
// ZORP.BAK, the older sessions each moving one place back (the oldest kept is replaced),
// before the new log is created. An empty log is not kept; a log that is a device or a
// pipe has nothing to keep.
void KEEPLASTLOG() {
  WORD KEEP = KEEPCOUNT();  // a setting it can't use stops the program even with no log
  LASTSESSION = NOLASTSESSION;
  // A ZORP.LOG that is a link to a file elsewhere is neither kept nor written, and one
  // another zorp writes is left to it.
  LOGERROR(CLAIMOWNFILE("ZORP.LOG"));
  WORD error = GETFILESIZE("ZORP.LOG", LOGSIZE);
  if (error == DOSFILENOTFOUND || (error == 0 && LOGSIZE == 0)) return;
  if (error) RUNERROR(error, "ZORP.LOG");
  if (KEEP == 0) {
    LASTSESSION = LASTNOTKEPT;
    return;
  }
  for (WORD N = KEEP; N >= 2; --N) MOVEFILE(BAKNAME(static_cast<WORD>(N - 1)), BAKNAME(N));
  MOVEFILE("ZORP.LOG", "ZORP.BAK");
  LASTSESSION = LASTKEPT;
}

// At the end of a session, by ALT-X or an interruption once the port is open: which file
// holds it, and where the one before went ("ZORP.LOG: 2,773 bytes; the previous session
// is ZORP.BAK"). A stop on an error has said what went wrong, and that is the last word.
void SESSIONLINE() {
  if (ERRORSTOP()) return;
  PSTRING<96> LINE = std::string_view("ZORP.LOG: ");
  if (LOGWRITTEN == 0) {
    for (char C : std::string_view("nothing received")) LINE.APPEND(C);
  } else {
    APPENDNUMBER(LINE, LOGWRITTEN, ',');
    for (char C : std::string_view(LOGWRITTEN == 1 ? " byte" : " bytes")) LINE.APPEND(C);
  }
  std::string_view LAST = LASTSESSION == LASTKEPT ? "; the previous session is ZORP.BAK"
                          : LASTSESSION == LASTNOTKEPT
                              ? "; the previous session was not kept (ZORP_KEEP=0)"
                              : "";
  for (char C : LAST) LINE.APPEND(C);
  CONSOLEWRITELN(LINE);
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

  LOADFONTORSTOP();
  KEEPLASTLOG();
  // The directory's own file, locked while it is written.
  LOGERROR(REWRITEOWNFILE(LOGFILE, "ZORP.LOG"));
  // Console text is drawn through the BIOS from here on; the machine layer always does.
  SETVIDEOMODE(MODEGRAPHICS);
  WHEREX = 1;
  WHEREY = 1;
  DRAWBANNER();
  LOADSETUP();
  APPLYSETUP();
  LOGWRITTEN = 0;
  SETEXITPROC(SESSIONLINE);
  INITCOM(TTYPORT, TTYBAUD, TTYPARITY, TTYLENGTH, TTYSTOP, TTYFLOW);

  DONE = false;
  do {
    if (COMRECEIVED(TTYPORT)) {
      HANDLERECEIVED();
    } else if (KEYWAITING()) {
      HANDLEKEY();
    }
  } while (!DONE);
  // Bytes that reached the ring while ALT-X was being read are the log's too (the host
  // holds the key back until its line has handed over what it took off the line).
  while (COMRECEIVED(TTYPORT)) HANDLERECEIVED();

  SETVIDEOMODE(MODETEXT);
  CLOSEFILE(LOGFILE);
  EXITCOM(TTYPORT);
  CONSOLEWRITELN("HP82240 Infrared Printer Emulator");
  CONSOLEWRITELN("");
  HALT(0);
}

}  // namespace zorp
