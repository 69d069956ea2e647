// Where the host shows the video segment. The `none` display is this base class:
// nothing shown, console lines on standard error. Keys are not a display's business
// (see keys/keys.h).
#pragma once
#include <memory>
#include <span>
#include <string>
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
  // Milliseconds until a picture that present() held back is due (0: now), or -1 when
  // none waits: an idle wait ends no later, so the display follows the frame buffer.
  virtual int msUntilFrameDue() const { return -1; }

  // The picture is about to move up; the first `bytes` of the video segment, at
  // `leaving`, go off the top (the window keeps them for its scroll-back).
  virtual void videoScrolling(const BYTE* /*leaving*/, WORD /*bytes*/) {}

  // A console line while the display is up.
  virtual void consoleLine(std::string_view line);
  // The state of the line the program uses ("COM1 /dev/ttyUSB0 9600 8N2"), shown where
  // the user looks: the window's title, the terminal's status line. Empty: none known.
  virtual void setStatus(std::string_view /*text*/) {}
  // The program's keys, named beside the status ("ALT-S setup, ALT-X quit").
  virtual void setKeys(std::string_view /*keys*/) {}
  // Gives the screen back (exit, signals). Must be safe to call twice.
  virtual void restore() {}
  // Job control: the program is about to stop (the screen is given back as on restore),
  // or has been continued (the screen is taken again and drawn afresh, whether or not
  // suspend() came first: a SIGSTOP gives no warning).
  virtual void suspend() {}
  virtual void resume() {}
};

// How long an idle wait asked for `ms` lasts while `display` shows the picture. A wait
// ends at once for a key, a window event, a received byte or a signal, so short waits
// are stretched to the slices of a key read (fewer wake-ups, each with a look at the
// picture), but never past a picture the display's frame pacing held back (a
// millisecond over it, as clocks that count whole ones may end a wait that much early).
int idleWaitMs(int ms, const Display& display);

// The title a display gives its window or terminal: the program, the line's state and the
// keys ("zorp - COM1 /dev/ttyUSB0 9600 8N2 - ALT-S setup, ALT-X quit"), each part left out
// while empty; control characters become '?'.
std::string displayTitle(std::string_view status, std::string_view keys);
// The same with any parts after the program's name, in order.
std::string displayTitle(std::span<const std::string_view> parts);

// The terminal display on `fd`, a terminal that stays open for the display's life and
// that its keys keep in raw mode.
std::unique_ptr<Display> makeTerminalDisplay(int fd);

}  // namespace platform
