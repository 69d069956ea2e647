#include "emulator/commandline.h"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "platform/host/commandline.h"
#include "platform/host/lines/lineform.h"
#include "version.h"

namespace zorp {

namespace {

constexpr const char* kZorpUsage =
    "Usage: zorp [-b RATE] [LINE]\n"
    "       zorp --help | -h | /?\n"
    "       zorp --version | -V\n"
    "       zorp --displays      the displays that can show the picture here\n"
    "       zorp --list          the serial devices here: stable name, adapter, who has\n"
    "                            it open, whether you may open it (and if not, why)\n"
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
    "                              senders connecting to that port, taken in turn\n"
    "Addresses default to 127.0.0.1: other interfaces are listened on only when named.\n"
    "\n"
    "  -b, --baud RATE  the bit rate for this run, over ZORP.DAT's (which stays as it is):\n"
    "                   110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600\n"
    "                   or 115200; ALT-S chooses another and stores it\n"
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

int usageError(const std::string& message) {
  return platform::commandline::usageError("zorp", message);
}

std::optional<BAUDTYPE> rateOf(std::string_view text) {
  unsigned value = 0;
  auto [rest, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || rest != text.data() + text.size()) return std::nullopt;
  // The UART's rates: 115200 over each divisor, in the order of BAUDTYPE.
  for (unsigned k = 0; k < std::size(BAUDDIVISOR); ++k) {
    if (115200u / BAUDDIVISOR[k] == value) return static_cast<BAUDTYPE>(k);
  }
  return std::nullopt;
}

}  // namespace

// Help and the version first, wherever they stand; then each option, then the LINE.
std::optional<int> commandLine(int argc, char** argv, RunChoices& run) {
  namespace cl = platform::commandline;
  run = RunChoices();
  if (auto code = cl::helpOrVersion(argc, argv, "zorp", kZorpUsage, ZORPVERSION)) return code;
  if (argc == 2 && std::string_view(argv[1]) == "--displays") {
    run.displays = true;
    return std::nullopt;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    run.list = true;
    return std::nullopt;
  }
  std::string_view named;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Options that take effect for this run, each before the unknown-option test.
    if (arg == "-b" || arg == "--baud") {
      if (i + 1 >= argc) return usageError(std::string(arg) + " needs a RATE");
      std::string_view rate = argv[++i];
      run.baud = rateOf(rate);
      if (!run.baud) {
        return usageError(std::string(rate) +
                          ": not a bit rate (110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, "
                          "38400, 57600 or 115200)");
      }
      continue;
    }
    if (arg == "--list" || arg == "--displays")
      return usageError(std::string(arg) + " takes nothing beside it");
    if (cl::isOption(arg)) return usageError("unknown option: " + std::string(arg));
    if (!named.empty()) return usageError("one LINE at most");
    named = arg;
  }
  if (named.empty()) return std::nullopt;
  std::string error;
  if (!platform::parseLineForm(named, error)) return usageError(error);
  run.line = std::string(named);
  return std::nullopt;
}

}  // namespace zorp
