// The program's course: the font, the log, the outputs, one replay feeding every sink,
// then each output completed and put in place. Errors name the file.
#include "paper/zorppaper.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/glyphs.h"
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

namespace {

#ifndef ZORP_DATADIR
#define ZORP_DATADIR "/usr/local/share"
#endif
constexpr const char* FONTPLACES[2] = {"FONT.DAT", ZORP_DATADIR "/zorp/FONT.DAT"};

// What is being read while FONTSTAGE holds: the font, else the log.
bool FONTSTAGE;
const char* FONTNAME = FONTPLACES[0];

void LOADPAPERFONT() {
  FONTSTAGE = true;
  for (const char* PLACE : FONTPLACES) {
    FONTNAME = PLACE;
    if (LOADFONT(PLACE)) {  // a short file stops the program
      FONTSTAGE = false;
      INDEXGLYPHS();
      return;
    }
  }
  GIVEUP("FONT.DAT: not found here nor in ", ZORP_DATADIR "/zorp");
}

const char* FAILURETEXT(int CODE) {
  switch (CODE) {
    case DOSREADERROR:
      return "the file is too short";
    case DOSWRITEERROR:
      return "cannot write: the disk is full";
    case DOSACCESSDENIED:
      return "cannot write: permission denied";
    case DOSCRITICALBASE + 2:
      return "the device is not ready";
    case DOSCRITICALBASE + 10:
      return "cannot write: write fault";
    case DOSCRITICALBASE + 11:
      return "cannot read: read fault";
    default:
      return "input/output error";
  }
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
  char LINE[8192];
  int N = std::snprintf(LINE, sizeof LINE, "zorppaper: %.*s%.*s%.*s\n", static_cast<int>(A.size()),
                        A.data(), static_cast<int>(B.size()), B.data(), static_cast<int>(C.size()),
                        C.data());
  if (N > static_cast<int>(sizeof LINE) - 1) N = sizeof LINE - 1;
  if (SHOWPROGRESS) PROGRESSEND();
  [[maybe_unused]] ssize_t W = ::write(STDERR_FILENO, LINE, static_cast<size_t>(N));
}

void GIVEUP(std::string_view A, std::string_view B, std::string_view C) {
  REPORT(A, B, C);
  DISCARDOUTPUTS();
  HALT(1);
}

void PAPERSTOPPED(int CODE, int KIND) {
  DISCARDOUTPUTS();
  if (KIND != static_cast<int>(platform::StopKind::Error)) return;
  bool READING = CODE == DOSREADERROR || CODE == DOSCRITICALBASE + 11;
  std::string_view NAME = FONTSTAGE ? std::string_view(FONTNAME)
                          : READING ? LOGNAME
                                    : OUTPUTS[WRITING].NAME;
  if (NAME == "-") NAME = "standard output";
  REPORT(NAME, ": ", FAILURETEXT(CODE));
}

void ZORPPAPERMAIN() {
  LOADPAPERFONT();
  if (WORD CODE = OPENLOG()) GIVEUP(LOGNAME, ": ", OPENFAILURE(CODE));
  for (int K = 0; K < OUTPUTKINDS; ++K) {
    if (OUTPUTS[K].WANTED) OPENOUTPUT(static_cast<OUTPUTKIND>(K));
  }
  ROWSINKCOUNT = 0;
  for (const SINK& S : SINKS) {
    if (!OUTPUTS[S.KIND].WANTED) continue;
    S.START();
    if (S.ROW) ROWSINKS[ROWSINKCOUNT++] = S.ROW;
  }
  if (SHOWPROGRESS) PROGRESSSTART(FILESIZE(LOGNAME));
  REPLAYLOG(
      ONEROW, SHOWPROGRESS ? PROGRESSUPDATE : [](unsigned long long) {});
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
