// The viewer's frame: the command line, start-up in its fixed order (printer, font,
// log), the replay loop, the end of the replay and the shutdown.
#include "platform/bios.h"
#include "viewer/zorplog.h"

namespace zorplog {

bool DONE;
WORD LINES;
PSTRING<255> PRINTDEVICE;
PSTRING<255> PARAM;

namespace {

constexpr std::string_view BANNERLINE = "ZORPLOG: ZORP Logfile viewer";
constexpr std::string_view USAGELINE = " Usage: ZORPLOG logfile [/Pdevice [/24[T | G]]]";
constexpr std::string_view TITLE = "ZORP Logfile Viewer";

// Every global back to its state before a run: tests run the program repeatedly.
void RESETSTATE() {
  CHCOM = 0;
  DONE = false;
  I = 0;
  LOGFILE = DOSFILE();
  LINES = 0;
  XLAT = LOGCODE();
  PRINTDEVICE = PSTRING<255>();
  PRINTFILE = DOSFILE();
  PRINTRESET();
  BYTES = 0;
  PRINTING = false;
  GRAPHICLINE = false;
  MODE24[MODE24TEXT] = false;
  MODE24[MODE24GRAPHICS] = false;
  PARAM = PSTRING<255>();
  WHEREX = 1;
  WHEREY = 1;
  RESETLOG();
}

[[noreturn]] void USAGE() {
  CONSOLEWRITELN(BANNERLINE);
  CONSOLEWRITELN(USAGELINE);
  HALT(EXITUSAGE);
}

// The parameter is shown whole, however long.
[[noreturn]] void INVALIDPARAMETER(std::string_view P) {
  CONSOLEWRITELN("Invalid parameter: ", P);
  CONSOLEWRITELN("");
  USAGE();
}

// Checked before anything is opened.
void CHECKPARAMETERS() {
  WORD COUNT = PARAMCOUNT();
  if (COUNT > 1) {
    std::string_view P = PARAMSTR(2).substr(0, 2);
    if (P != "/p" && P != "/P") INVALIDPARAMETER(PARAMSTR(2));
  }
  if (COUNT == 3 && PARAMSTR(3).substr(0, 3) != "/24") INVALIDPARAMETER(PARAMSTR(3));
  if (COUNT < 1 || COUNT > 3) USAGE();
}

// "/24" alone: text and graphics in 24-pin form; otherwise the fourth character
// chooses one of them (T or G, either case), and any other leaves both in 9-pin form.
void SETMODE24() {
  if (PARAM.LEN == 3) {
    MODE24[MODE24TEXT] = true;
    MODE24[MODE24GRAPHICS] = true;
    return;
  }
  char C = PARAM.DATA[3];
  MODE24[MODE24TEXT] = C == 'T' || C == 't';
  MODE24[MODE24GRAPHICS] = C == 'G' || C == 'g';
}

// A printer the system refused to open: its reason follows the name.
[[noreturn]] void PRINTERERROR(std::string_view WHY, std::string_view NAME, bool REFUSED = false) {
  std::string_view SHOWN = NAME.empty() ? std::string_view("standard output") : NAME;
  if (REFUSED) {
    CONSOLEWRITELN(WHY, SHOWN, OPENREASON());
  } else {
    CONSOLEWRITELN(WHY, SHOWN);
  }
  HALT(EXITNOPRINTER);
}

// A and B the same text, without regard to the case of A's letters (B is upper case).
bool SAMEUPPER(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t K = 0; K < A.size(); ++K) {
    char C = A[K];
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    if (C != B[K]) return false;
  }
  return true;
}

// A name the way zorp names its logs: ZORP.LOG, ZORP.BAK or ZORP.BAK.N, in any case, in
// whatever directory. Opening a printer of that name would empty a session's log.
bool LOGNAMED(std::string_view NAME) {
  std::string_view BASE = NAME.substr(NAME.rfind('/') + 1);
  if (SAMEUPPER(BASE, "ZORP.LOG") || SAMEUPPER(BASE, "ZORP.BAK")) return true;
  if (BASE.size() <= 9 || !SAMEUPPER(BASE.substr(0, 9), "ZORP.BAK.")) return false;
  for (char C : BASE.substr(9)) {
    if (C < '0' || C > '9') return false;
  }
  return true;
}

void OPENPRINTER() {
  std::string_view NAME = PARAMSTR(2).substr(2);
  constexpr std::string_view CANTOPEN = "Error opening print device (write protected file?): ";
  // A name that doesn't fit PRINTDEVICE would be cut and name some other file, which
  // would then be emptied; such a name can't be opened.
  if (NAME.size() > 255) PRINTERERROR(CANTOPEN, NAME);
  // Opening the printer empties it: it must not be the log about to be read or the font
  // (wherever it is found).
  if (SAMEFILE(NAME, PARAMSTR(1)))
    PRINTERERROR("Error opening print device (it is the log): ", NAME);
  if (LOGNAMED(NAME)) PRINTERERROR("Error opening print device (named as zorp's logs are): ", NAME);
  if (std::string_view TARGET = LINKTARGET(NAME); !TARGET.empty() && LOGNAMED(TARGET))
    PRINTERERROR("Error opening print device (a link to a file named as zorp's logs are): ", NAME);
  if (SAMEFILE(NAME, FINDDATAFILE("FONT.DAT")))
    PRINTERERROR("Error opening print device (it is FONT.DAT): ", NAME);
  PRINTDEVICE = NAME;
  if (REWRITEFILE(PRINTFILE, PRINTDEVICE) != 0) PRINTERERROR(CANTOPEN, NAME, true);
  // However the replay ends, the printer gets every byte of what was shown.
  SETEXITPROC(PRINTFLUSH);
}

void STARTUP() {
  WORD COUNT = PARAMCOUNT();
  PRINTING = false;
  if (COUNT >= 2) {
    PRINTING = true;
    OPENPRINTER();
  }
  if (COUNT == 3) {
    PARAM = PARAMSTR(3);
    SETMODE24();
  }
  LINES = 0;
  LOADFONTORSTOP();
  if (RESETFILE(LOGFILE, PARAMSTR(1), READACCESS) != 0) {
    CONSOLEWRITELN("File not found: ", PARAMSTR(1), OPENREASON());
    HALT(EXITNOLOG);
  }
  // Console text is drawn through the BIOS from here on; the machine layer always does.
  SETVIDEOMODE(MODEGRAPHICS);
  WHEREX = 1;
  WHEREY = 1;
  GRAPHICLINE = false;
  // Printed too, and its line ends count toward the first page.
  OUTSTRING(TITLE);
  OUTSTRING(CRLF);
  OUTSTRING(CRLF);
  DONE = false;
}

// A page stop, where ALT-X ends the replay, comes only after a line feed or a wrap, so
// runs of glyphs up to a wrap replay as their characters would one by one.
void REPLAY() {
  do {
    REPLAYRUN();
  } while (!LOGEND() && !DONE);
}

// "< Finished >" is shown but never printed, then one key ends the run. The text can
// itself cause a page stop: ALT-X there still leaves the rest of it drawn and the key
// waited for, since the replay had already ended.
void FINISH() {
  if (DONE) return;
  PRINTING = false;
  OUTSTRING("< Finished >");
  READKEY();
  while (KEYPRESSED()) READKEY();
}

[[noreturn]] void SHUTDOWN() {
  SETVIDEOMODE(MODETEXT);
  CLOSEFILE(LOGFILE);
  if (PRINTFILE.HANDLE != 0) {
    PRINTFLUSH();
    CLOSEFILE(PRINTFILE);
  }
  CONSOLEWRITELN(TITLE);
  CONSOLEWRITELN("");
  HALT(0);
}

}  // namespace

void ZORPLOGMAIN() {
  RESETSTATE();
  OUTCHARHOOKS = VIEWERSTEPS;
  CHECKPARAMETERS();
  STARTUP();
  REPLAY();
  FINISH();
  SHUTDOWN();
}

}  // namespace zorplog
