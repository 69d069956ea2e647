// Printer output: ESC/P bit images of the glyphs and graphics columns the screen shows,
// in 9-pin or 24-pin form, into PRINTFILE through a buffer of its own. Callers send only
// while PRINTING is on.
#pragma once
#include "common/cellscreen.h"
#include "platform/dos.h"

namespace common {

extern DOSFILE PRINTFILE;
extern bool PRINTING;
extern bool MODE24[2];    // 24-pin form for text, for graphics
extern bool GRAPHICLINE;  // the current print line holds a graphics block
extern WORD BYTES;        // printer columns of the current graphics block

constexpr int MODE24TEXT = 0;
constexpr int MODE24GRAPHICS = 1;

// The glyph of C as 12 printer columns.
void PRINTCHARACTER(CHAR C);
// A carriage return with the line spacing that lets graphics lines join without a gap.
void PRINTLINEEND();
void PRINTLINEFEED();
// The bit-image header of a graphics block of BYTES printer columns.
void PRINTBLOCKHEADER();
// The COUNT graphics bytes at VALUES as two printer columns each.
void PRINTBLOCKCOLUMNS(const BYTE* VALUES, WORD COUNT);
// Sends what the printer output holds back to PRINTFILE. Line ends and line feeds do it
// themselves; a program calls it before it waits for the user and before it closes
// PRINTFILE.
void PRINTFLUSH();
// Forgets what the buffer holds, for a PRINTFILE newly opened.
void PRINTRESET();

// The printer's part of each character the cell screen draws, while PRINTING is on: a
// line feed, the line end at a carriage return (which also ends a graphics line), and
// each glyph's image. A replay adds these to its own OUTCHAR steps.
void PRINTERLINEFEED();
void PRINTERCARRIAGERETURN();
void PRINTERGLYPH(CHAR C);

}  // namespace common
