#include "viewer/commandline.h"

#include <cstdio>

#include "platform/host/commandline.h"

namespace zorplog {

namespace {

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
    "Files, in the current directory: FONT.DAT (the glyphs, needed).\n";

}  // namespace

std::optional<int> commandLine(int argc, char** argv) {
  if (argc > 1 && platform::commandline::isHelp(argv[1])) {
    std::fputs(kZorplogUsage, stdout);
    return 0;
  }
  return std::nullopt;
}

}  // namespace zorplog
