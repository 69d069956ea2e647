// Where the host shows the video segment. The `none` display is this base class:
// nothing shown, console lines on standard error. Keys are not a display's business
// (see keys/keys.h).
#pragma once
#include <memory>
#include <string_view>

#include "platform/types.h"

namespace platform {

class Display {
 public:
  virtual ~Display() = default;
  virtual const char* name() const { return "none"; }

  // The program set a video mode.
  virtual void modeChanged(BYTE /*mode*/) {}
  // Called often from the program's thread; shows the frame if it changed, at most
  // about 60 times a second.
  virtual void present(const BYTE* /*videoMemory*/, BYTE /*mode*/) {}

  // A console line while the display is up.
  virtual void consoleLine(std::string_view line);
  // The state of the serial lines ("COM1 /dev/ttyUSB0 9600 8N2"), for a title or a
  // status line; each call replaces the last.
  virtual void setStatus(std::string_view /*text*/) {}
  // Gives the screen back (exit, signals). Must be safe to call twice.
  virtual void restore() {}
};

// The terminal display on `fd`, a terminal that stays open for the display's life and
// that its keys keep in raw mode.
std::unique_ptr<Display> makeTerminalDisplay(int fd);

}  // namespace platform
