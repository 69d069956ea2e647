// The window's keyboard as a PC's: SDL key and text events turned into BIOS key codes,
// and Unicode characters into the PC's code page 437.
#pragma once
#include <SDL.h>

#include "platform/keyboard.h"
#include "platform/types.h"

namespace platform {

// The BIOS (code page 437) code of a Unicode character; 0 when the PC has none.
CHAR biosCharacter(char32_t c);

// Turns SDL key and text events into the codes a PC BIOS gives. Printable characters
// come from text events, so keyboard layouts work; everything else from key events.
// Feed the events in their order, then call endOfEvents() once the queue is empty.
class SdlKeyTranslator {
 public:
  // True for the screenshot key (F12), which is no key for the program.
  bool keyDown(const SDL_Keysym& key, KeyboardBuffer& out);
  void textInput(const char* utf8, KeyboardBuffer& out);
  void endOfEvents(KeyboardBuffer& out);

 private:
  void deliverPendingAlt(KeyboardBuffer& out);

  // The key event just handled was given as a key (ALT or Ctrl): its text is dropped.
  bool dropText_ = false;
  // Right Alt is AltGr on many layouts: its combination waits for the key's text, and
  // only becomes ALT when the text is the key's own letter (or no text comes).
  BYTE pendingAltScan_ = 0;
  SDL_Keycode pendingAltKey_ = 0;
};

}  // namespace platform
