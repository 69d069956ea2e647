#include "paper/progress.h"

#include <cstdio>

#include "platform/machine.h"

namespace zorppaper {

Progress::Progress(Draw draw, unsigned long long logSize, unsigned passes)
    : draw_(std::move(draw)), logSize_(logSize), passes_(passes < 1 ? 1 : passes) {
  this->draw(0);
}

Progress::Draw Progress::terminalBar() {
  using Clock = std::chrono::steady_clock;
  auto last = std::make_shared<Clock::time_point>();
  auto first = std::make_shared<bool>(true);
  auto lastNote = std::make_shared<std::string>();
  return [last, first, lastNote](unsigned long long done, unsigned long long total,
                                 const std::string& note) {
    // A new note (a part begun) is shown at once; otherwise at most ten times a second.
    Clock::time_point now = Clock::now();
    bool end = total ? done >= total : false;
    if (!*first && !end && note == *lastNote && now - *last < std::chrono::milliseconds(100))
      return;
    *first = false;
    *last = now;
    *lastNote = note;
    constexpr int kWidth = 30;
    char line[160];
    unsigned long long shown = done > total ? total : done;
    // Kilobytes below a megabyte, so that a small log does not read "0.0 of 0.0 MB".
    bool mega = (total ? total : done) >= 1000000;
    double unit = mega ? 1e6 : 1e3;
    const char* unitName = mega ? "MB" : "KB";
    if (total) {
      int filled = static_cast<int>(kWidth * shown / total);
      char bar[kWidth + 1];
      for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
      bar[kWidth] = 0;
      std::snprintf(line, sizeof line, "[%s] %3d%%  %.1f of %.1f %s", bar,
                    static_cast<int>(100 * shown / total), done / unit, total / unit, unitName);
    } else {
      std::snprintf(line, sizeof line, "%.1f %s read", done / unit, unitName);
    }
    std::string text = line;
    if (!note.empty()) text += "  " + note;
    platform::machine().showStatus(platform::printable(text));
  };
}

void Progress::draw(unsigned long long done) {
  if (!draw_) return;
  last_ = done;
  draw_(done, logSize_, note_);
}

void Progress::pass(unsigned pass) { pass_ = pass < passes_ ? pass : passes_ - 1; }

void Progress::update(unsigned long long bytes) {
  // Each pass is its share of the log's size; with no size known, the bytes read so far.
  unsigned long long done = logSize_ ? (logSize_ * pass_ + bytes) / passes_ : bytes;
  draw(done);
}

void Progress::note(const std::string& note) {
  note_ = note;
  draw(last_);
}

void Progress::done() { draw(logSize_ ? logSize_ : last_); }

}  // namespace zorppaper
