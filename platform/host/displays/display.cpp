#include "platform/host/displays/display.h"

#include <algorithm>
#include <cstdio>

namespace platform {

void Display::consoleLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int idleWaitMs(int ms, const Display& display) {
  constexpr int kShortestIdleWaitMs = 20;
  if (ms > 0) ms = std::max(ms, kShortestIdleWaitMs);
  int due = display.msUntilFrameDue();
  if (due >= 0) ms = std::min(ms, due + 1);
  return ms;
}

}  // namespace platform
