// The program's course: the font, the log, the outputs, one replay feeding every sink,
// then each output completed and put in place. Errors name the file.
#include "paper/zorppaper.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/glyphs.h"
#include "paper/roll.h"
#include "platform/machine.h"

namespace zorppaper {

std::string_view LOGNAME;
WORD SCALE = 2;
bool SCREENCOLOURS;
bool NOGRAPHICS;
std::string_view TITLE;
double PAGEWIDTH;
double PAGEHEIGHT;
bool SHOWPROGRESS;
bool PRINT24TEXT;
bool PRINT24GRAPHICS;
WORD PAPERWIDTH = SCREENPAPERWIDTH;

namespace {

// What is being read while FONTSTAGE holds: the font, else the log.
bool FONTSTAGE;
std::string FONTNAME = "FONT.DAT";

// FONT.DAT here, else where the programs are installed (the machine's data directories).
void LOADPAPERFONT() {
  FONTSTAGE = true;
  FONTNAME = FINDDATAFILE("FONT.DAT");
  if (!LOADFONT()) GIVEUP("FONT.DAT: not found; looked in ", DATAPLACES());
  FONTSTAGE = false;  // a short file stops the program before
  INDEXGLYPHS();
}

// A failed read or write: what failed, and the reason from the programs' one table.
const char* FAILURETEXT(int CODE) {
  static char TEXT[96];
  const WORD C = static_cast<WORD>(CODE);
  const char* VERB = C == DOSWRITEERROR || C == DOSACCESSDENIED || C == DOSDEVICEWRITEFAULT
                         ? "cannot write: "
                     : C == DOSDEVICEREADFAULT ? "cannot read: "
                                               : "";
  std::string_view REASON = ERRORREASON(C);
  std::snprintf(TEXT, sizeof TEXT, "%s%.*s", VERB, static_cast<int>(REASON.size()), REASON.data());
  return TEXT;
}

// The row sinks of the wanted outputs, in the order of SINKS, for the replay.
void (*ROWSINKS[OUTPUTKINDS])(const BYTE* ROW);
int ROWSINKCOUNT;

void ONEROW(const BYTE* ROW) {
  for (int S = 0; S < ROWSINKCOUNT; ++S) ROWSINKS[S](ROW);
}

}  // namespace

// The printer first: it only takes its file at the start, and its last bytes go out
// before the pictures are written.
const SINK SINKS[OUTPUTKINDS] = {
    {PRINTOUTPUT, STARTPRINTER, nullptr, ENDPRINTER},
    {PNGOUTPUT, STARTPNG, PNGROW, ENDPNG},
    {PDFOUTPUT, STARTPDF, PDFROW, ENDPDF},
    {TEXTOUTPUT, STARTTEXT, TEXTROW, ENDTEXT},
};

void REPORT(std::string_view A, std::string_view B, std::string_view C) {
  // Names may hold control characters: the line is shown as printable text.
  char LINE[8192];
  int N = std::snprintf(LINE, sizeof LINE, "%.*s%.*s%.*s", static_cast<int>(A.size()), A.data(),
                        static_cast<int>(B.size()), B.data(), static_cast<int>(C.size()), C.data());
  if (N > static_cast<int>(sizeof LINE) - 1) N = sizeof LINE - 1;
  std::string SHOWN = "zorppaper: " + platform::printable(std::string_view(LINE, N)) + "\n";
  if (SHOWPROGRESS) PROGRESSEND();
  [[maybe_unused]] ssize_t W = ::write(STDERR_FILENO, SHOWN.data(), SHOWN.size());
}

void GIVEUP(std::string_view A, std::string_view B, std::string_view C) {
  REPORT(A, B, C);
  DISCARDOUTPUTS();
  HALT(ERROREXIT);
}

int PAPERSTOPPED(int CODE, int KIND) {
  DISCARDOUTPUTS();
  if (KIND != static_cast<int>(platform::StopKind::Error)) return CODE;
  bool READING = CODE == DOSREADERROR || CODE == DOSDEVICEREADFAULT;
  std::string_view NAME = FONTSTAGE ? std::string_view(FONTNAME)
                          : READING ? LOGNAME
                                    : OUTPUTS[WRITING].NAME;
  if (NAME == "-") NAME = "standard output";
  REPORT(NAME, ": ", FAILURETEXT(CODE));
  return ERROREXIT;
}

void ZORPPAPERMAIN() {
  LOADPAPERFONT();
  // Writing an output empties it: it must not be the log about to be read or the font.
  for (const OUTPUTFILE& O : OUTPUTS) {
    if (!O.WANTED) continue;
    std::string_view NAME = O.NAME == "-" ? std::string_view() : O.NAME;
    if (SAMEFILE(NAME, LOGNAME)) GIVEUP(O.NAME == "-" ? "standard output" : O.NAME, ": is the log");
    if (SAMEFILE(NAME, FONTNAME))
      GIVEUP(O.NAME == "-" ? "standard output" : O.NAME, ": is the font");
  }
  if (WORD CODE = OPENLOG()) GIVEUP(LOGNAME, ": ", OPENFAILURE(CODE));
  for (int K = 0; K < OUTPUTKINDS; ++K) {
    if (OUTPUTS[K].WANTED) OPENOUTPUT(static_cast<OUTPUTKIND>(K));
  }
  ROWSINKCOUNT = 0;
  for (const SINK& S : SINKS) {
    if (!OUTPUTS[S.KIND].WANTED) continue;
    S.START();
    if (S.ROW) ROWSINKS[ROWSINKCOUNT++] = ROLL && S.KIND == TEXTOUTPUT ? ROLLTEXTROW : S.ROW;
  }
  if (SHOWPROGRESS) PROGRESSSTART(FILESIZE(LOGNAME));
  (ROLL ? ROLLPAPER : REPLAYLOG)(
      ONEROW, SHOWPROGRESS ? PROGRESSUPDATE : [](unsigned long long) {});
  if (SHOWPROGRESS) PROGRESSDONE();
  for (const SINK& S : SINKS) {
    if (OUTPUTS[S.KIND].WANTED) S.END();
  }
  for (int K = 0; K < OUTPUTKINDS; ++K) {
    if (OUTPUTS[K].WANTED) FINISHOUTPUT(static_cast<OUTPUTKIND>(K));
  }
  if (SHOWPROGRESS) {
    PROGRESSEND();
    for (const OUTPUTFILE& O : OUTPUTS) {
      if (O.WANTED) REPORT("wrote ", O.NAME == "-" ? std::string_view("standard output") : O.NAME);
    }
  }
}

}  // namespace zorppaper
