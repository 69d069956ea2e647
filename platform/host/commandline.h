// What every program's command line shares, looked at before anything is opened: the
// words that ask for help and for the version, answered wherever they stand, and the
// form and exit code of a usage error. Each program keeps its own usage text and option
// rules. Header only, so that the host tools use it too (with the machine layer's
// printable()).
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/printable.h"

namespace platform::commandline {

// The exit code of a usage error (EX_USAGE), the same in every program.
constexpr int kUsageError = 64;

// --help, -h or /?.
inline bool isHelp(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

// --version or -V.
inline bool isVersion(std::string_view arg) { return arg == "--version" || arg == "-V"; }

// An argument that is an option word: "-" and a letter or "--" and more. A lone "-"
// names standard input or output, not an option.
inline bool isOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Help or the version, asked for anywhere on the command line (the first asked wins):
// the usage text or "PROGRAM VERSION" on standard output, and exit code 0. Otherwise
// nullopt.
inline std::optional<int> helpOrVersion(int argc, char** argv, std::string_view program,
                                        const char* usage, const char* version) {
  for (int i = 1; i < argc; ++i) {
    if (isHelp(argv[i])) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (isVersion(argv[i])) {
      std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), version);
      return 0;
    }
  }
  return std::nullopt;
}

// "PROGRAM: MESSAGE" and "Try 'PROGRAM --help'." on standard error; returns the usage
// error's exit code.
inline int usageError(std::string_view program, std::string_view message) {
  std::string shown = printable(message);  // an argument may hold control characters
  std::fprintf(stderr, "%.*s: %s\nTry '%.*s --help'.\n", static_cast<int>(program.size()),
               program.data(), shown.c_str(), static_cast<int>(program.size()), program.data());
  return kUsageError;
}

}  // namespace platform::commandline
