// zorp's command line, looked at before anything is opened: --help, -h and /? print the
// usage text and --version or -V the version, wherever they stand; an unknown option is
// a usage error; -b RATE (--baud RATE, --baud=RATE) sets the bit rate and the one
// optional argument names the line, both for this run; --folder DIR (--folder=DIR, or
// --desktop, the per-user folder the menu entry uses) names the folder to work in instead
// of the current directory.
#pragma once
#include <optional>
#include <string>

#include "serial/com.h"

namespace zorp {

// What the command line chose for this run.
struct RunChoices {
  std::string line;              // the line behind the port; empty: none named
  std::optional<BAUDTYPE> baud;  // -b RATE, --baud RATE
  bool displays = false;         // --displays: list the displays that can show the picture
  std::string folder;            // --folder DIR, --desktop; empty: the current directory
  bool list = false;             // --list: list the serial devices here
};

// Returns the exit code when the program is to end here (help and version 0, a usage
// error, the text already printed); otherwise nullopt, with `run` what it chose.
std::optional<int> commandLine(int argc, char** argv, RunChoices& run);

}  // namespace zorp
