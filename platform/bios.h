// BIOS services: keyboard (INT 16h), video mode and console (INT 10h), delay.
#pragma once
#include <string_view>

#include "platform/scancodes.h"
#include "platform/screen.h"
#include "platform/types.h"

// Keyboard. An extended key (ALT combinations, function and cursor keys) reads as 0,
// and the next READKEY returns its scan code (scancodes.h) without waiting.
bool KEYPRESSED();  // a key can be read; never waits
CHAR READKEY();     // waits for a key

// Video. Mode 13h: the screen of screen.h at VIDEOMEMORY, all pixels 0 on entry.
// Mode 03h: 80 x 25 text.
constexpr BYTE MODEGRAPHICS = 0x13;
constexpr BYTE MODETEXT = 0x03;
void SETVIDEOMODE(BYTE mode);

// The video segment at A000h: VIDEOSEGMENTBYTES bytes from VIDEOMEMORY. Stores use
// 16-bit offsets, so none leaves it. The segment is a window into a larger store, and a
// scroll moves the window instead of the bytes: VIDEOMEMORY changes at every scroll, so
// take it afresh each time and keep no copy of it. Everything that shows or saves the
// picture reads the segment here.
extern BYTE* VIDEOMEMORY;
constexpr unsigned VIDEOSEGMENTBYTES = 65536;

// Mode 13h scrolled up by one cell row of 8 pixel rows, as one ascending block move of
// the 61,440 bytes from offset SCROLLROWBYTES to offset 0 would leave it: offsets
// 61440..65535 keep their bytes. The machine's backend sees the row that leaves the top
// first (Machine::videoScrolling).
constexpr WORD SCROLLROWBYTES = 8 * SCREENWIDTH;
void SCROLLVIDEO();

// Console: the BIOS text cursor and a line of console text. The cursor has no visible
// effect in mode 13h, and console lines are whole lines: there is nothing to keep, so
// the call costs nothing where each drawn character makes it.
inline void SETCONSOLECURSOR(BYTE, BYTE) {}
void CONSOLEWRITELN(std::string_view line);
// A line of console text that ends with a name (a file, a device, a parameter), which
// is written whole however long it is.
void CONSOLEWRITELN(std::string_view text, std::string_view name);
// TEXT and NAME, then ": " and REASON (why NAME failed) on the same line.
void CONSOLEWRITELN(std::string_view text, std::string_view name, std::string_view reason);
