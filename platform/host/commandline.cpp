#include "platform/host/commandline.h"

#include <cstdio>

namespace platform::commandline {

bool isHelp(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

int usageError(std::string_view program, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\nTry '%.*s --help'.\n", static_cast<int>(program.size()),
               program.data(), static_cast<int>(message.size()), message.data(),
               static_cast<int>(program.size()), program.data());
  return 2;
}

}  // namespace platform::commandline
