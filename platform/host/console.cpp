#include "platform/host/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/host/keys/terminalkeys.h"
#include "platform/machine.h"

namespace platform {

namespace {

bool nonEmpty(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// The controlling terminal, drawn on and read from in raw mode.
Console openTerminalConsole(int wakeRead, int wakeWrite) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  auto keys = std::make_unique<TerminalKeys>(fd, wakeRead, wakeWrite, true);
  if (!keys->makeRaw()) {
    ::close(fd);
    return {};
  }
  return {makeTerminalDisplay(fd), std::move(keys)};
}

}  // namespace

void listDisplays() {
  std::string why;
  if (windowAvailable(why)) {
    std::puts("window");
  } else {
    std::fprintf(stderr, "%s: no window: %s\n", program_invocation_short_name,
                 printable(why).c_str());
  }
  // The terminal display draws on the controlling terminal.
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    ::close(tty);
    std::puts("terminal");
  } else {
    std::fprintf(stderr, "%s: no terminal: no controlling terminal\n",
                 program_invocation_short_name);
  }
  std::puts("none");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

Console openConsole(int wakeRead, int wakeWrite) {
  const char* setting = std::getenv("ZORP_VIDEO");
  std::string_view choice = setting ? setting : "";
  if (choice.empty()) {
    bool desktop = nonEmpty("DISPLAY") || nonEmpty("WAYLAND_DISPLAY");
    if (windowDisplayBuilt() && desktop) {
      choice = "window";
    } else if (isatty(STDERR_FILENO)) {
      choice = "terminal";
    } else {
      choice = "none";
    }
  }
  Console console;
  if (choice == "window") {
    std::string why;
    console = openWindowConsole(why, wakeRead, wakeWrite);
    if (!console.display) {
      // One line: why there is no window, and what shows the picture instead.
      if (isatty(STDERR_FILENO)) console = openTerminalConsole(wakeRead, wakeWrite);
      std::fprintf(stderr, "ZORP_VIDEO=window: no window can be opened here: %s; %s\n",
                   printable(why).c_str(),
                   console.display ? "drawing in the terminal"
                                   : "nothing is shown, keys from standard input");
    }
  } else if (choice == "terminal") {
    console = openTerminalConsole(wakeRead, wakeWrite);
    if (!console.display)
      std::fprintf(stderr, "ZORP_VIDEO=terminal: no terminal here; using none\n");
  } else if (choice != "none") {
    std::fprintf(stderr, "ZORP_VIDEO=%s: unknown display (window, terminal or none); using none\n",
                 printable(choice).c_str());
  }
  if (!console.display) {
    // Nothing shown; keys from standard input, in raw mode when it is a terminal. F12
    // is a key like the others: there is no picture to take.
    auto keys = std::make_unique<TerminalKeys>(STDIN_FILENO, wakeRead, wakeWrite, false);
    keys->makeRaw();
    console = {std::make_unique<Display>(), std::move(keys)};
  }
  return console;
}

}  // namespace platform
