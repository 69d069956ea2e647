// The window display's parts that need no window: the key translation and the picture's
// place in the window. The display itself is made by makeWindowDisplay().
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

// Where the 320 x 200 picture goes in a window of this size (in pixels): scaled by the
// largest whole factor that fits, centred; smaller than 320 x 200, fitted in proportion.
struct PictureRect {
  int x, y, w, h;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};
PictureRect fitPicture(int width, int height);

}  // namespace platform
