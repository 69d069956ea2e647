// The log viewer's global state and procedures.
//
// ZORPLOG replays a log on the cell screen, page by page, and can print it on an ESC/P
// printer at the same time. Every character goes through the shared OUTSTRING; the
// viewer's additions (line counting, page stops, printing) are its OUTCHAR steps.
#pragma once
#include <string_view>

#include "common/cellscreen.h"
#include "common/pstring.h"
#include "common/translate.h"
#include "platform/dos.h"

extern CHAR CHCOM;  // the byte being handled; in a graphics block its count minus one
extern CHAR CH;     // the graphics byte being drawn and printed
extern bool DONE;   // ALT-X at a page stop
extern BYTE I;      // table index while decoding; column within a graphics block
extern BYTE BIT;    // bit within a graphics byte
extern BYTE DATA;   // a byte built from two hexadecimal digits
extern DOSFILE LOGFILE;
extern WORD LINES;    // line advances since the last page stop
extern LOGCODE XLAT;  // the backslash sequence being decoded
extern PSTRING<255> PRINTDEVICE;
extern DOSFILE PRINTFILE;
extern WORD BYTES;  // printer columns of the current graphics block
extern bool PRINTING;
extern bool GRAPHICLINE;  // the current print line holds a graphics block
extern bool MODE24[2];    // 24-pin form for text, for graphics
extern PSTRING<255> PARAM;

constexpr int MODE24TEXT = 0;
constexpr int MODE24GRAPHICS = 1;

// The translation table of the log format, byte value to log form.
inline constexpr const auto& TRANSLATE = TRANSLATETABLE;

constexpr std::string_view CRLF = "\r\n";
constexpr CHAR CTRLZ = 26;
constexpr CHAR BACKSLASH = 92;
constexpr CHAR ESCAPE = 27;
constexpr WORD PAGELINES = 23;

// The whole program: command line, start-up, replay, end and shutdown.
void ZORPLOGMAIN();

// Log reading. READCHAR returns 26 at the end of the log, for ever; LOGEND tells
// whether the log is at its end (its physical end, or a byte 26 is next).
void RESETLOG();
CHAR READCHAR();
bool LOGEND();
// The value of a hexadecimal digit, -1 for any other character.
int HEXDIGIT(CHAR C);
// A backslash was read into CHCOM: read the rest of the code and decode it into CHCOM.
void DECODESEQUENCE();
// An escape was read: read, draw and print the graphics block that follows.
void GRAPHICSBLOCK();

// The viewer's steps in each drawn character: line counting, printing, page stops.
extern const OUTCHARSTEPS VIEWERSTEPS;
void PAGESTOP();

// Printer output, each sent only while PRINTING is on.
BYTE FLIP(BYTE B);
void PRINT24(CHAR C);
void PRINTCHARACTER(CHAR C);
void PRINTLINEEND();
void PRINTLINEFEED();
void PRINTBLOCKHEADER();
void PRINTBLOCKCOLUMN();
