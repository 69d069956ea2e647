// The host's console: the display that shows the video segment and the keys that fill
// the BIOS keyboard buffer, chosen together since the window and the terminal each
// bring their own keyboard.
#pragma once
#include <memory>
#include <string>

#include "platform/host/displays/display.h"
#include "platform/host/keys/keys.h"

namespace platform {

struct Console {
  std::unique_ptr<Display> display;
  std::unique_ptr<Keys> keys;
};

// The display ZORP_VIDEO names (window, terminal or none), or the default: the window
// when built with SDL2 and a desktop is there, the terminal when standard error is one,
// else none. The window takes keys from itself, the others from a terminal or pipe:
// the terminal display's own, else standard input. A wait for such keys also ends for
// a byte on `wakeRead`; their wake() writes `wakeWrite`.
Console openConsole(int wakeRead, int wakeWrite);

// The window and its keys; both null, and the reason in `why`, where SDL2 is not built in
// or no window opens. A wait for its keys ends for a byte on `wakeRead` too (on X11).
Console openWindowConsole(std::string& why, int wakeRead = -1, int wakeWrite = -1);
bool windowDisplayBuilt();
// Whether a window opens here, without opening one; else the reason in `why`.
bool windowAvailable(std::string& why);

// `zorp --displays`: the displays that can show the picture here, one name a line on
// standard output, the one the default takes first (window, terminal, none); why the
// others can't, on standard error. Then the process ends (exit code 0) as a program run
// does, with no exit handlers: what the desktop libraries behind SDL keep is theirs.
[[noreturn]] void listDisplays();

}  // namespace platform
