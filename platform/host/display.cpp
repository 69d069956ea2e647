/*
 * Chooses the display from ZORP_VIDEO or, when that is unset or empty, from the desktop variables
 * and standard error. A backend that can't start leaves a null pointer, which makeDisplay replaces
 * with the base class before it returns.
 */
#include "platform/host/display.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void Display::consoleLine(std::string_view line) {
  // The length is passed because a string_view need not end in a null byte.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::unique_ptr<Display> makeDisplay() {
  const char* setting = std::getenv("ZORP_VIDEO");
  std::string_view choice = setting ? setting : "";
  if (choice.empty()) {
    bool desktop = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                   (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    if (windowDisplayBuilt() && desktop) {
      choice = "window";
    } else if (isatty(STDERR_FILENO)) {
      choice = "terminal";
    } else {
      choice = "none";
    }
  }
  std::unique_ptr<Display> display;
  if (choice == "window") {
    display = makeWindowDisplay();
    if (!display) {
      std::fprintf(stderr, "ZORP_VIDEO=window: no window can be opened here\n");
      if (isatty(STDERR_FILENO)) display = makeTerminalDisplay();
    }
  } else if (choice == "terminal") {
    display = makeTerminalDisplay();
  } else if (choice != "none") {
    // `setting` can't be null here: without it, `choice` would be one of the three known names.
    std::fprintf(stderr, "ZORP_VIDEO=%s: unknown display (window, terminal or none); using none\n",
                 setting);
  }
  if (!display) display = std::make_unique<Display>();
  return display;
}

}  // namespace platform
