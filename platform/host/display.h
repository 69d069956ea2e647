// Where the host shows the video segment, and takes keys when it has a keyboard of its
// own (the window). The `none` display is this base class: nothing shown.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/keyboard.h"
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

  // Keys: a display with its own keyboard (the window) fills the BIOS buffer here,
  // sets `closed` when the user closed it and `screenshot` for the screenshot key (F12).
  struct Events {
    KeyboardBuffer& keys;
    bool closed = false;
    bool screenshot = false;
  };
  virtual bool hasKeyboard() const { return false; }
  virtual void pumpEvents(Events& /*events*/) {}
  // For a display with its own event loop: wait up to `ms` for an event or wake().
  virtual bool hasEventWait() const { return false; }
  virtual void waitEvents(int /*ms*/) {}
  // From any thread: end a waitEvents early.
  virtual void wake() {}

  // A terminal the display reads keys from (the terminal display's /dev/tty), or -1.
  virtual int keyFd() const { return -1; }

  // A console line while the display is up.
  virtual void consoleLine(std::string_view line);
  // Gives the screen back (exit, signals). Must be safe to call twice.
  virtual void restore() {}
};

// The display ZORP_VIDEO names, or the default: the window when built with SDL2 and a
// desktop is there, the terminal when standard error is one, else none.
std::unique_ptr<Display> makeDisplay();

// Backends built only where their libraries are; null when absent or failing to start.
std::unique_ptr<Display> makeWindowDisplay();
std::unique_ptr<Display> makeTerminalDisplay();
bool windowDisplayBuilt();

// Writes the graphics screen as an 8-bit indexed PNG with the default VGA palette,
// each pixel `scale` times as wide and high (1 for the 320 x 200 screenshots).
bool writeScreenshot(const char* path, const BYTE* videoMemory, int scale = 1);
// The default VGA palette, as 0xRRGGBB.
extern const std::array<std::uint32_t, 256> kVgaPalette;

}  // namespace platform
