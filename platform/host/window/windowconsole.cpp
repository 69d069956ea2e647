// The window console, where SDL2 is built in.
#include "platform/host/console.h"
#include "platform/host/window/window.h"
#include "platform/host/window/windowkeys.h"

namespace platform {

Console openWindowConsole(std::string& why, int wakeRead, int wakeWrite) {
  std::unique_ptr<WindowDisplay> window = WindowDisplay::open(why);
  // An empty Console tells the caller that no window opened.
  if (!window) return {};
  // The keys keep a reference to the window; moving its owning pointer below leaves the object
  // itself where it is.
  auto keys = std::make_unique<WindowKeys>(*window, wakeRead, wakeWrite);
  return {std::move(window), std::move(keys)};
}

bool windowDisplayBuilt() { return true; }

bool windowAvailable(std::string& why) { return WindowDisplay::available(why); }

}  // namespace platform
