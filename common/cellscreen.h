// The character-cell screen both programs draw on: mode 13h, cells of 6 x 8 pixels in a
// grid of 53 columns by 24 rows, a text cursor, and the font.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/bios.h"
#include "platform/types.h"

namespace common {

constexpr WORD CELLCOLUMNS = 53;
constexpr WORD CELLROWS = 24;
constexpr BYTE TEXTCOLOUR = 7;
constexpr BYTE BACKCOLOUR = 0;
constexpr BYTE GRAPHICSCOLOUR = 15;

// The cursor: the 1-based column and row of the cell where the next character goes.
extern WORD WHEREX;
extern WORD WHEREY;

// The font: FONTDATA[code][column], bit 0 the top row.
extern BYTE FONTDATA[256][6];
// The font's generation. LOADFONT counts it up, and so must anything else that writes
// FONTDATA: what is made from the font (the glyph images of the screen and the printer,
// the lookup of a cell's glyph) is made again when it has moved.
extern std::uint32_t FONTGENERATION;

// Stores colour C at frame-buffer offset X + 320 * Y, computed in 16 bits: a pixel past
// the right edge lands on a following row, and no store leaves the video segment.
inline void PUTPIXEL(WORD X, WORD Y, BYTE C) {
  VIDEOMEMORY[static_cast<WORD>(X + SCREENWIDTH * Y)] = C;
}

// Draws the characters of S at the cursor (at most 255 of them): 10 moves down a row,
// 13 back to column 1, every other code is drawn with its glyph; the cursor wraps after
// column 53 and the screen scrolls up a row when it leaves row 24.
void OUTSTRING(std::string_view S);

// Steps a program adds to the drawing of each character (the viewer counts lines,
// prints and stops pages; the paper maker takes each row that leaves the screen). Each
// may be null; the emulator adds none.
struct OUTCHARSTEPS {
  void (*LINEFEED)();             // after a line feed moved the cursor down
  void (*CARRIAGERETURN)();       // after a carriage return moved it to column 1
  void (*GLYPH)(CHAR C);          // after a glyph was drawn, before the cursor moves on
  void (*WRAP)();                 // after the cursor wrapped to the next row
  void (*CHARACTERDONE)();        // after the scroll test, last step of each character
  void (*SCROLLING)() = nullptr;  // just before a scroll: pixel rows 0..7 are about to go
};
extern OUTCHARSTEPS OUTCHARHOOKS;

// Reads the font, opened read-only, into FONTDATA: FONT.DAT where the programs find
// their data files (the current directory first, RESETDATAFILE). False when it can't be
// opened; a file shorter than 1536 bytes stops the program (100).
bool LOADFONT();
// The exit code of a font found nowhere (sysexits.h's value for a missing system file).
constexpr WORD EXITNOFONT = 72;
// LOADFONT, or the program stops with EXITNOFONT, saying so and where it looked.
void LOADFONTORSTOP();

}  // namespace common
