// The program's course: the font, the log, the outputs, one replay feeding every sink,
// then each output completed and put in place. Errors name the file.
#include "paper/zorppaper.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/glyphs.h"
#include "platform/machine.h"

std::string_view LOGNAME;
WORD SCALE = 2;
bool SCREENCOLOURS;
bool NOGRAPHICS;
double PAGEWIDTH;
double PAGEHEIGHT;
bool SHOWPROGRESS;
bool PRINT24TEXT;
bool PRINT24GRAPHICS;

namespace {

// What is being read while FONTSTAGE holds: the font, else the log.
bool FONTSTAGE;
std::string FONTNAME = "FONT.DAT";

// FONT.DAT here, else where the programs are installed (the machine's data directories).
void LOADPAPERFONT() {
  FONTSTAGE = true;
  std::vector<std::string> PLACES = {"FONT.DAT"};
  for (const std::string& DIR : platform::machine().dataDirs) PLACES.push_back(DIR + "/FONT.DAT");
  for (const std::string& PLACE : PLACES) {
    FONTNAME = PLACE;
    if (LOADFONT(PLACE)) {  // a short file stops the program
      FONTSTAGE = false;
      INDEXGLYPHS();
      return;
    }
  }
  FAIL("FONT.DAT: not found; looked in ", DATAPLACES());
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

void ONEROW(const BYTE* ROW) {
  if (OUTPUTS[PNGOUTPUT].WANTED) PNGROW(ROW);
  if (OUTPUTS[PDFOUTPUT].WANTED) PDFROW(ROW);
  if (OUTPUTS[TEXTOUTPUT].WANTED) TEXTROW(ROW);
}

}  // namespace

void REPORT(std::string_view A, std::string_view B, std::string_view C) {
  char LINE[8192];
  int N = std::snprintf(LINE, sizeof LINE, "zorppaper: %.*s%.*s%.*s\n", static_cast<int>(A.size()),
                        A.data(), static_cast<int>(B.size()), B.data(), static_cast<int>(C.size()),
                        C.data());
  if (N > static_cast<int>(sizeof LINE) - 1) N = sizeof LINE - 1;
  if (SHOWPROGRESS) PROGRESSEND();
  [[maybe_unused]] ssize_t W = ::write(STDERR_FILENO, LINE, static_cast<size_t>(N));
}

void FAIL(std::string_view A, std::string_view B, std::string_view C) {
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
  if (WORD CODE = OPENLOG()) FAIL(LOGNAME, ": ", OPENFAILURE(CODE));
  for (int K = 0; K < OUTPUTKINDS; ++K) {
    if (OUTPUTS[K].WANTED) OPENOUTPUT(static_cast<OUTPUTKIND>(K));
  }
  if (OUTPUTS[PNGOUTPUT].WANTED) STARTPNG();
  if (OUTPUTS[PDFOUTPUT].WANTED) STARTPDF();
  if (OUTPUTS[TEXTOUTPUT].WANTED) STARTTEXT();
  if (OUTPUTS[PRINTOUTPUT].WANTED) STARTPRINTER();
  if (SHOWPROGRESS) PROGRESSSTART(FILESIZE(LOGNAME));
  REPLAYLOG(
      ONEROW, SHOWPROGRESS ? PROGRESSUPDATE : [](unsigned long long) {});
  if (OUTPUTS[PRINTOUTPUT].WANTED) ENDPRINTER();
  if (OUTPUTS[PNGOUTPUT].WANTED) ENDPNG();
  if (OUTPUTS[PDFOUTPUT].WANTED) ENDPDF();
  if (OUTPUTS[TEXTOUTPUT].WANTED) ENDTEXT();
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
