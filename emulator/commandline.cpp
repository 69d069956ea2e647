#include "emulator/commandline.h"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "platform/host/commandline.h"
#include "platform/host/lines/lineform.h"
#include "platform/host/workfolder.h"
#include "version.h"

namespace zorp {

namespace {

constexpr const char* kZorpUsage =
    "Usage: zorp [-b RATE] [--folder DIR | --desktop] [LINE]\n"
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
    "                   or 115200 (also --baud=RATE); on the first run, the setup's\n"
    "                   answer, stored; ALT-S chooses another and stores it\n"
    "  --folder DIR     work in DIR, made if missing, instead of the current directory;\n"
    "                   the window's title names it\n"
    "  --desktop        work in the folder zorp in the home folder (~/zorp), as the\n"
    "                   desktop's menu entry starts zorp\n"
    "\n"
    "Keys: ALT-X quit, ALT-S setup (port and bit rate; the line opened afresh),\n"
    "F12 screenshot; any other key is sent out of the line. In a terminal, ALT is ESC\n"
    "followed by the key.\n"
    "\n"
    "Environment:\n"
    "  ZORP_VIDEO        window, terminal or none\n"
    "  ZORP_TERMINAL     blocks, cells or braille: the one way the terminal display\n"
    "                    draws (default: blocks where they fit, else cells)\n"
    "  ZORP_COM1/2       the line behind COM1/COM2 (default /dev/ttyS0, /dev/ttyS1)\n"
    "  ZORP_SENDER_IDLE  seconds (1 to 86400) a tcp-listen sender may stay silent\n"
    "                    while another waits; then it is closed (default 30)\n"
    "  ZORP_SCREENSHOT   a PNG file the screen is written to when the program stops\n"
    "  ZORP_KEEP         how many earlier sessions' logs are kept (default 9)\n"
    "\n"
    "Files, in the current directory (or the --folder): ZORP.DAT (the serial\n"
    "settings), ZORP.LOG (the log of this run), ZORP.BAK, ZORP.BAK.1, ... (the logs of\n"
    "earlier sessions, the latest first). One zorp at a time uses a directory.\n"
    "FONT.DAT (the glyphs, needed) is looked for there, then in ../share/zorp from the\n"
    "directory zorp is in, then in that directory itself.\n";

int usageError(const std::string& message) {
  return platform::commandline::usageError("zorp", message);
}

// Gives the BAUDTYPE whose rate equals the decimal number in text, or nullopt when the text is no
// number or no listed rate.
std::optional<BAUDTYPE> rateOf(std::string_view text) {
  unsigned value = 0;
  auto [rest, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "9600x" stops at the x and is refused, as are an empty text, a
  // sign and a number too large for unsigned.
  if (failure != std::errc() || rest != text.data() + text.size()) return std::nullopt;
  // The UART's rates: 115200 over each divisor, in the order of BAUDTYPE.
  for (unsigned k = 0; k < std::size(BAUDDIVISOR); ++k) {
    // The index is itself the BAUDTYPE value, so both must keep the same order. For example, a
    // divisor of 12 gives 115200 / 12 = 9600.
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
    if (arg == "-b" || arg == "--baud" || arg.starts_with("--baud=")) {
      // --baud=RATE as well as --baud RATE, as GNU programs take a long option's value.
      std::string_view rate;
      if (arg.starts_with("--baud=")) {
        rate = arg.substr(7);
      } else if (i + 1 < argc) {
        rate = argv[++i];
      }
      if (rate.empty())
        return usageError(std::string(arg.substr(0, arg.find('='))) + " needs a RATE");
      run.baud = rateOf(rate);
      if (!run.baud) {
        return usageError(std::string(rate) +
                          ": not a bit rate (110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, "
                          "38400, 57600 or 115200)");
      }
      continue;
    }
    if (arg == "--folder" || arg.starts_with("--folder=") || arg == "--desktop") {
      if (!run.folder.empty()) return usageError("one folder at most (--folder, --desktop)");
      if (arg == "--desktop") {
        run.folder = platform::desktopFolder();
        if (run.folder.empty()) return usageError("--desktop: no home folder is known");
        continue;
      }
      std::string_view dir;
      if (arg.starts_with("--folder=")) {
        dir = arg.substr(9);
      } else if (i + 1 < argc) {
        dir = argv[++i];
      }
      if (dir.empty()) return usageError("--folder needs a DIR");
      run.folder = std::string(dir);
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
