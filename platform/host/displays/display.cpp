#include "platform/host/displays/display.h"

#include <cstdio>

namespace platform {

void Display::consoleLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace platform
