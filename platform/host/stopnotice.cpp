#include "platform/host/stopnotice.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>

#include "platform/host/window/messagebox.h"

namespace platform::stopnotice {

namespace {

constexpr std::size_t kKept = 8;

// What standard error carried: the last lines whole, and the one under way.
struct Kept {
  std::mutex mutex;
  std::string program;
  std::deque<Line> lines;
  std::string partial;
};
Kept* g_kept = nullptr;  // set by watch(); then for the process's life

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads it: the lines are still kept
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The stream standard error becomes: each write goes on to descriptor 2 as it comes,
// and its lines are kept.
ssize_t writeThrough(void*, const char* data, size_t size) {
  writeAll(STDERR_FILENO, data, size);
  std::lock_guard lock(g_kept->mutex);
  for (std::string_view rest(data, size); !rest.empty();) {
    std::size_t end = rest.find('\n');
    g_kept->partial += rest.substr(0, end);
    if (end == std::string_view::npos) break;
    g_kept->lines.push_back({std::move(g_kept->partial), std::chrono::steady_clock::now()});
    g_kept->partial.clear();
    if (g_kept->lines.size() > kKept) g_kept->lines.pop_front();
    rest.remove_prefix(end + 1);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

void watch(const char* program) {
  if (g_kept || ::isatty(STDERR_FILENO)) return;
  // The C library's standard error is a variable a program may set: every line the
  // program writes there (its own, the host's, the console's) then passes through here.
  cookie_io_functions_t functions{};
  functions.write = writeThrough;
  FILE* through = ::fopencookie(nullptr, "w", functions);
  if (!through) return;
  std::setvbuf(through, nullptr, _IONBF, 0);  // unbuffered, as standard error is
  g_kept = new Kept;
  g_kept->program = program;
  std::fflush(stderr);
  stderr = through;
}

std::vector<std::string> stopLines(const std::vector<Line>& lines) {
  constexpr std::size_t kShown = 4;
  constexpr auto kTogether = std::chrono::seconds(1);
  std::vector<std::string> shown;
  for (std::size_t i = lines.size(); i-- > 0 && shown.size() < kShown;) {
    if (lines.back().at - lines[i].at > kTogether) break;
    shown.insert(shown.begin(), lines[i].text);
  }
  return shown;
}

int stopped(int code) {
  if (!g_kept || code == 0) return code;
  std::fflush(stderr);
  std::vector<Line> lines;
  std::string program;
  {
    std::lock_guard lock(g_kept->mutex);
    lines.assign(g_kept->lines.begin(), g_kept->lines.end());
    if (!g_kept->partial.empty())
      lines.push_back({g_kept->partial, std::chrono::steady_clock::now()});
    program = g_kept->program;
  }
  std::string text;
  for (const std::string& line : stopLines(lines)) text += (text.empty() ? "" : "\n") + line;
  if (text.empty()) text = program + " stopped with exit code " + std::to_string(code);
  std::string title = program + " stopped";
  const char* mode = std::getenv("ZORP_MESSAGE_BOX");
  if (mode && std::string_view(mode) == "print") {
    std::string shown = text;
    for (std::size_t at = 0; (at = shown.find('\n', at)) != std::string::npos;)
      shown.replace(at, 1, " / ");
    std::string line = program + ": would show: " + title + ": " + shown + "\n";
    writeAll(STDERR_FILENO, line.data(), line.size());
    return code;
  }
  auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
  };
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return code;
  std::string why;
  showErrorBox(title, text, why);  // where it can't be shown, the lines went to standard error
  return code;
}

}  // namespace platform::stopnotice
