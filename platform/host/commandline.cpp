/*
 * Answers the command lines of zorp and zorplog before either program starts its work. Both entry
 * functions share one contract: an exit code means the answer is already printed and the process
 * should end with it, while nullopt means go on. For zorp the tests run in a fixed order: help,
 * version, argument count, option words, then the form of the line. The accepted text goes back to
 * the caller through a reference.
 */
#include "platform/host/commandline.h"

#include <cstdio>
#include <string_view>

#include "platform/host/lines/lineform.h"
#include "version.h"

namespace platform {

namespace {

constexpr const char* kZorpUsage =
    "Usage: zorp [LINE]\n"
    "       zorp --help | -h | /?\n"
    "       zorp --version\n"
    "Stands in for the HP82240 infrared printer: shows the printer byte stream that\n"
    "arrives on a serial line, and logs every byte to ZORP.LOG.\n"
    "\n"
    "LINE, for this run the line behind the port ZORP.DAT selects (it wins over\n"
    "ZORP_COM1 and ZORP_COM2), in any form those variables take:\n"
    "  DEVICE                      a serial device (/dev/ttyUSB0, /dev/serial/by-id/...)\n"
    "                              or a pseudo-terminal line\n"
    "  pty                         a new pseudo-terminal pair, its line named on the console\n"
    "  udp:PORT, udp:ADDRESS:PORT  datagrams received on that port (calculator emulators\n"
    "                              send their printer output to port 5025); typed keys go\n"
    "                              back to the sender of the last datagram\n"
    "  tcp:HOST:PORT               a connection to a serial server (ser2net in raw mode),\n"
    "                              made again when it is lost\n"
    "  tcp-listen:PORT, tcp-listen:ADDRESS:PORT\n"
    "                              one sender at a time connecting to that port\n"
    "Addresses default to 127.0.0.1: other interfaces are listened on only when named.\n"
    "\n"
    "Keys: ALT-X quit, ALT-S setup (port and bit rate; the line opened afresh),\n"
    "F12 screenshot; any other key is sent out of the line. In a terminal, ALT is ESC\n"
    "followed by the key.\n"
    "\n"
    "Environment:\n"
    "  ZORP_VIDEO       window, terminal or none\n"
    "  ZORP_COM1/2      the line behind COM1 / COM2 (default /dev/ttyS0, /dev/ttyS1)\n"
    "  ZORP_SCREENSHOT  a PNG file the screen is written to when the program stops\n"
    "  ZORP_KEEP        how many earlier sessions' logs are kept (default 9)\n"
    "\n"
    "Files, in the current directory: ZORP.DAT (the serial settings), ZORP.LOG (the\n"
    "log of this run), ZORP.BAK, ZORP.BAK.1, ... (the logs of earlier sessions, the\n"
    "latest first). One zorp at a time uses a directory. FONT.DAT (the glyphs, needed)\n"
    "is looked for in the current directory, then in ../share/zorp from the directory\n"
    "zorp is in, then in that directory itself.\n";

constexpr const char* kZorplogUsage =
    "Usage: zorplog logfile [/Pdevice [/24[T | G]]]\n"
    "       zorplog --help | -h | /?\n"
    "Replays a zorp log page by page (ENTER: one more line, any other key: the next\n"
    "page), and with /P prints it at the same time on an ESC/P dot-matrix printer.\n"
    "\n"
    "  logfile   the log to replay, such as ZORP.LOG\n"
    "  /Pdevice  print to a printer device (/dev/usb/lp0) or a file, created or\n"
    "            emptied; /P alone prints to standard output\n"
    "  /24       the 24-pin form for text and graphics (without it: 9-pin)\n"
    "  /24T      24-pin text, 9-pin graphics\n"
    "  /24G      9-pin text, 24-pin graphics\n"
    "\n"
    "Environment:\n"
    "  ZORP_VIDEO       window, terminal or none\n"
    "  ZORP_SCREENSHOT  a PNG file the screen is written to when the program stops\n"
    "\n"
    "FONT.DAT (the glyphs, needed) is looked for in the current directory, then in\n"
    "../share/zorp from the directory zorplog is in, then in that directory itself.\n";

bool isHelp(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

// Writes to standard error, which keeps it apart from the help on standard output, and returns the
// 2 that zorpCommandLine passes on as its exit code.
int usageError(const std::string& message) {
  std::fprintf(stderr, "zorp: %s\nTry 'zorp --help'.\n", message.c_str());
  return 2;
}

}  // namespace

// `line` is cleared first, so it holds text only after an argument has passed every test; nullopt
// with an empty `line` means that no argument was given.
std::optional<int> zorpCommandLine(int argc, char** argv, std::string& line) {
  line.clear();
  if (argc <= 1) return std::nullopt;
  std::string_view first = argv[1];
  // Help and version are tested before the argument count, so `zorp --help x` prints the help and
  // returns 0, while `zorp pty x` is a usage error and returns 2.
  if (isHelp(first)) {
    std::fputs(kZorpUsage, stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("zorp %s\n", ZORPVERSION);
    return 0;
  }
  if (argc > 2) return usageError("one LINE at most");
  // A lone "-" has size 1 and goes on to parseLineForm; "-x" stops here with a message of its own,
  // before it can be judged as a line form.
  if (first.size() > 1 && first[0] == '-')
    return usageError("unknown option " + std::string(first));
  std::string error;
  // Serves as a check: on success the argument's own text is kept, not a parsed result; on failure
  // `error` supplies the message.
  if (!parseLineForm(first, error)) return usageError(error);
  line = std::string(first);
  return std::nullopt;
}

// Looks at the first argument alone: `zorplog ZORP.LOG --help` returns nullopt, as does a bare
// `zorplog`, so the remaining arguments are left to the caller.
std::optional<int> zorplogCommandLine(int argc, char** argv) {
  if (argc > 1 && isHelp(argv[1])) {
    std::fputs(kZorplogUsage, stdout);
    return 0;
  }
  return std::nullopt;
}

}  // namespace platform
