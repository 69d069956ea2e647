#include "platform/host/displays/display.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace platform {

void Display::consoleLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int idleWaitMs(int ms, const Display& display) {
  constexpr int kShortestIdleWaitMs = 20;
  // A 0 stays 0. With ms 5 and a frame due in 7, ms becomes 20, then 8.
  if (ms > 0) ms = std::max(ms, kShortestIdleWaitMs);
  int due = display.msUntilFrameDue();
  if (due >= 0) ms = std::min(ms, due + 1);
  return ms;
}

std::string displayTitle(std::string_view status, std::string_view keys) {
  std::string_view parts[] = {status, keys};
  return displayTitle(parts);
}

std::string displayTitle(std::span<const std::string_view> parts) {
  std::string title = program_invocation_short_name;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    title += " - ";
    for (char c : part) title += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
  }
  return title;
}

}  // namespace platform
