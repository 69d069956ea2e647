// zorppaper: the whole printout of a log at once, as a PNG picture, PDF pages, a UTF-8
// transcript and printer bytes.
//
// The log is replayed through the cell screen as the viewer replays it, with no page
// stops and nothing shown. Each cell row is taken as it is about to scroll off the top,
// and at the end of the log the rows still on the screen follow: that sequence of rows
// is the paper, 318 pixels wide. Every output is a sink that is handed each row.
#pragma once
#include <string_view>

#include "common/cellscreen.h"
#include "platform/dos.h"
#include "platform/host/commandline.h"
#include "platform/types.h"

namespace zorppaper {

using namespace common;

// --- Outputs ---
enum OUTPUTKIND : BYTE { PNGOUTPUT, PDFOUTPUT, TEXTOUTPUT, PRINTOUTPUT, OUTPUTKINDS };

// An output file: its name as given ("-" for standard output), and while it is being
// written the DOS file and, for a regular file, the temporary name beside it.
struct OUTPUTFILE {
  std::string_view NAME;
  bool WANTED;
  char TEMPORARY[4096];
  DOSFILE FILE;
  int HELD = -1;  // the descriptor that made the temporary file, until it is in place
  unsigned MODE;  // the mode it is given then
};
extern OUTPUTFILE OUTPUTS[OUTPUTKINDS];

// Options, from the command line.
extern std::string_view LOGNAME;
extern WORD SCALE;              // --scale: pixels of the PNG per screen pixel
extern bool SCREENCOLOURS;      // --screen-colours: grey and white on black
extern bool NOGRAPHICS;         // --no-graphics: graphics rows in the text are their text only
extern std::string_view TITLE;  // --title: the PDF's title, else the log's name
extern double PAGEWIDTH;        // the PDF's paper, in points
extern double PAGEHEIGHT;
extern bool SHOWPROGRESS;  // standard error is a terminal
extern bool PRINT24TEXT;   // --form: 24-pin text, 24-pin graphics
extern bool PRINT24GRAPHICS;

constexpr WORD SCREENPAPERWIDTH = 318;  // pixels: 53 cells of 6
// The paper's width in pixels, which the sinks draw: the screen's, or with --roll the
// printer's line of 168 dots (at the left of each row).
extern WORD PAPERWIDTH;
constexpr WORD ROWBYTES = 2560;  // one cell row of the video segment: 8 x 320
constexpr WORD MAXSCALE = 16;

// The command line, read into the options and OUTPUTS: RUNPROGRAM to go on, else the
// exit code, with the help, the version or a usage error already written.
constexpr int RUNPROGRAM = -1;
constexpr int USAGEEXIT = platform::commandline::kUsageError;  // a command line not understood
constexpr int ERROREXIT = 1;                                   // an error found while working
int READOPTIONS(int ARGC, char** ARGV);

// The whole program, once the command line is read.
void ZORPPAPERMAIN();
// The machine stops: what is half written is removed, a failed file is named. The exit
// code: ERROREXIT for a failed file call, else CODE.
int PAPERSTOPPED(int CODE, int KIND);

// One line on standard error, "zorppaper: " before it.
void REPORT(std::string_view A, std::string_view B = {}, std::string_view C = {});
// An error the program found itself: reported, the outputs removed, exit code 1.
[[noreturn]] void GIVEUP(std::string_view A, std::string_view B = {}, std::string_view C = {});

// Output files: opened under a temporary name beside a regular file, renamed into place
// when complete; a device, a pipe and standard output are written directly.
void OPENOUTPUT(OUTPUTKIND K);
void WRITEOUTPUT(OUTPUTKIND K, const void* BUFFER, unsigned long COUNT);
void FINISHOUTPUT(OUTPUTKIND K);
void DISCARDOUTPUTS();
// Why an open or create failed, for a DOS error number.
const char* OPENFAILURE(WORD CODE);
// The output being written, named when a write fails.
extern OUTPUTKIND WRITING;

// The log's size in bytes, for the progress bar (0 when unknown).
unsigned long long FILESIZE(std::string_view NAME);

// The replay: every cell row of the paper to PAPERROW, in order; PROGRESS now and then
// with the log bytes read so far.
void REPLAYLOG(void (*PAPERROW)(const BYTE* ROW), void (*PROGRESS)(unsigned long long BYTES));
// Printer output for --print: opened before the replay, closed after it.
// Opens the log named LOGNAME: 0 or the DOS error number.
WORD OPENLOG();
void STARTPRINTER();
void ENDPRINTER();

// The sinks. Each row is 8 pixel rows of 320 bytes (the cells' 318 and 2 spare).
// Each wanted output's sink is started before the replay, handed every row of the
// paper in order, and ended after it, in the order of SINKS. The printer has no ROW:
// the replay drives it character by character.
struct SINK {
  OUTPUTKIND KIND;
  void (*START)();
  void (*ROW)(const BYTE* ROW);
  void (*END)();
};
extern const SINK SINKS[OUTPUTKINDS];

void STARTPNG();
void PNGROW(const BYTE* ROW);
void ENDPNG();
void STARTPDF();
void PDFROW(const BYTE* ROW);
void ENDPDF();
void STARTTEXT();
void TEXTROW(const BYTE* ROW);
void ENDTEXT();

// The text of a row, for the transcript and the PDF's text layer: the glyph code each
// cell shows in the text colours, or -1 for a cell holding anything else; true when
// every cell shows a glyph.
bool ROWGLYPHS(const BYTE* ROW, int CODES[CELLCOLUMNS]);
// A line of Braille of pixel rows TOP to TOP + 3 of a row: for each of the 159 pairs of
// pixel columns its dots (the bits of U+2800 + dots).
void BRAILLELINE(const BYTE* ROW, WORD TOP, BYTE* DOTS);
// Transcript lines: a row as its two lines of Braille; or a line glyph by glyph, ended
// by ENDTEXTLINE, which leaves out its trailing blanks.
void BRAILLEROW(const BYTE* ROW);
void PUTGLYPH(BYTE CODE);
void ENDTEXTLINE();

// The progress bar on a terminal's standard error.
void PROGRESSSTART(unsigned long long TOTAL);
void PROGRESSUPDATE(unsigned long long DONE);
void PROGRESSDONE();
void PROGRESSEND();

}  // namespace zorppaper
