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

// The video segment at A000h. Stores use 16-bit offsets, so none leaves it.
extern BYTE VIDEOMEMORY[65536];

// Console: the BIOS text cursor (no visible effect in mode 13h) and a line of console text.
void SETCONSOLECURSOR(BYTE column, BYTE row);
void CONSOLEWRITELN(std::string_view line);
// A line of console text that ends with a name (a file, a device, a parameter), which
// is written whole however long it is.
void CONSOLEWRITELN(std::string_view text, std::string_view name);
