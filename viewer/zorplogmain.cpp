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
  CH = 0;
  DONE = false;
  I = 0;
  BIT = 0;
  DATA = 0;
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
  HALT(0);
}

[[noreturn]] void INVALIDPARAMETER(std::string_view P) {
  PSTRING<255> LINE = std::string_view("Invalid parameter: ");
  for (char c : P) LINE.APPEND(c);
  CONSOLEWRITELN(LINE);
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

[[noreturn]] void PRINTERERROR() {
  CONSOLEWRITELN("Error opening print device (write protected file?)");
  HALT(0);
}

void OPENPRINTER() {
  std::string_view NAME = PARAMSTR(2).substr(2);
  // A name that doesn't fit PRINTDEVICE would be cut and name some other file, which
  // would then be emptied; such a name can't be opened.
  if (NAME.size() > 255) PRINTERERROR();
  PRINTDEVICE = NAME;
  if (REWRITEFILE(PRINTFILE, PRINTDEVICE) != 0) PRINTERERROR();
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
  if (!LOADFONT()) {
    CONSOLEWRITELN("Error: FONT.DAT not found");
    HALT(0);
  }
  if (RESETFILE(LOGFILE, PARAMSTR(1), READACCESS) != 0) {
    CONSOLEWRITELN("File not found");
    HALT(0);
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

void REPLAY() {
  do {
    CHCOM = READCHAR();
    if (CHCOM == BACKSLASH) DECODESEQUENCE();
    if (CHCOM == ESCAPE) {
      GRAPHICSBLOCK();
    } else {
      char C = static_cast<char>(CHCOM);
      OUTSTRING(std::string_view(&C, 1));
    }
  } while (!LOGEND() && !DONE);
}

// "< Finished >" is shown but never printed, then one key ends the run. The text can
// itself cause a page stop; ALT-X there ends the run without the extra key.
void FINISH() {
  if (DONE) return;
  PRINTING = false;
  OUTSTRING("< Finished >");
  if (DONE) return;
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
