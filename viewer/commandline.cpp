#include "viewer/commandline.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/host/commandline.h"
#include "version.h"

namespace zorplog {

namespace {

constexpr const char* kZorplogUsage =
    "Usage: zorplog logfile [/Pdevice [/24[T | G]]]\n"
    "       zorplog --help | -h | /?\n"
    "       zorplog --version | -V\n"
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
    "  ZORP_TERMINAL    blocks, cells or braille: the one way the terminal display\n"
    "                   draws (default: blocks where they fit, else cells)\n"
    "  ZORP_SCREENSHOT  a PNG file the screen is written to when the program stops\n"
    "\n"
    "FONT.DAT (the glyphs, needed) is looked for in the current directory, then in\n"
    "../share/zorp from the directory zorplog is in, then in that directory itself.\n";

}  // namespace

// Help and the version wherever they stand. A word that is an option in the log's place
// (or a long option anywhere) is not a file name: no option but those two exists. The
// parameters after the log, /P and /24, are the program's own to judge.
std::optional<int> commandLine(int argc, char** argv) {
  namespace cl = platform::commandline;
  if (auto code = cl::helpOrVersion(argc, argv, "zorplog", kZorplogUsage, ZORPVERSION)) return code;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((i == 1 && cl::isOption(arg)) || arg.starts_with("--"))
      return cl::usageError("zorplog", "unknown option: " + std::string(arg));
  }
  return std::nullopt;
}

}  // namespace zorplog
