// The terminal display: mode 13h drawn with half blocks, character cells or Braille in the
// controlling terminal's alternate screen; text mode is the terminal's normal screen.
// Its keys are read from the same terminal by TerminalKeys, which also keeps it in raw
// mode.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/bios.h"
#include "platform/host/charset.h"
#include "platform/host/clock.h"
#include "platform/host/displays/display.h"
#include "platform/host/displays/terminalscreen.h"
#include "platform/machine.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A terminal is redrawn at most this often.
constexpr std::chrono::milliseconds kFrameInterval{33};
// A console line that leaves no room for the line state and the keys gives the room
// back after this time.
constexpr std::chrono::seconds kMessageTime{10};

// What enter() changed, given back: colours, wrap, cursor, Alt's setting, the normal screen.
constexpr std::string_view kGiveBack = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1036r\x1b[?1049l";

std::atomic<bool> g_resized{false};

void onResize(int) { g_resized = true; }

// ZORP_TERMINAL: one way of drawing, or the finest that fits (half blocks, else cells).
TerminalCells chosenCells() {
  const char* setting = std::getenv("ZORP_TERMINAL");
  std::string_view choice = setting ? setting : "";
  if (choice == "blocks") return TerminalCells::HalfBlocks;
  if (choice == "braille") return TerminalCells::Braille;
  if (choice == "cells") return TerminalCells::Cells;
  if (!choice.empty()) {
    Display{}.consoleLine(printable(std::string("ZORP_TERMINAL=") + setting +
                                    ": unknown (blocks, braille or cells); using the finest "
                                    "that fits"));
  }
  return TerminalCells::TooSmall;
}

bool terminalHas256Colours() {
  const char* term = std::getenv("TERM");
  const char* colorterm = std::getenv("COLORTERM");
  return (colorterm && *colorterm) ||
         (term && (std::strstr(term, "256") || std::strstr(term, "direct")));
}

class TerminalDisplay final : public Display {
 public:
  explicit TerminalDisplay(int fd);
  ~TerminalDisplay() override { restore(); }

  const char* name() const override { return "terminal"; }
  void modeChanged(BYTE mode) override;
  void present(const BYTE* videoMemory, BYTE mode) override;
  int msUntilFrameDue() const override;
  void consoleLine(std::string_view line) override;
  void videoScrolling(const BYTE* /*leaving*/, WORD bytes) override {
    if (up_) screen_.scrolled(bytes / SCREENWIDTH);
  }
  void setStatus(std::string_view text) override;
  void setKeys(std::string_view keys) override;
  void restore() override;
  void suspend() override;
  void resume() override;

 private:
  void enter();
  void leave();
  void readSize();
  void send(std::string_view bytes);
  void showHeldLines();
  void composeStatus(Clock::time_point now);
  void showTitle();
  void giveTitleBack();

  int fd_;
  bool stderrIsOurs_ = false;
  bool up_ = false;         // in the alternate screen, drawing
  bool suspended_ = false;  // left for a stop; taken again on resume
  bool restored_ = false;
  bool broken_ = false;     // the terminal refused a write; stop drawing
  bool toldAscii_ = false;  // the line on drawing in ASCII has been said
  struct sigaction savedResize_ {};
  TerminalScreen screen_;
  std::array<BYTE, SCREENPIXELS> shownFrame_{};
  bool dirty_ = true;
  bool heldBack_ = false;  // a present came before the frame interval had passed
  Clock::time_point lastDraw_{};
  std::string lineState_;
  std::string keys_;
  // The terminal's title carries the line and the keys while the picture is up, where
  // the status row may be the printout's; the old title is saved (XTWINOPS 22) and given
  // back (23) when the picture is left.
  bool titled_ = false;
  std::string title_;
  std::string message_;  // the latest console line while the picture is up
  Clock::time_point messageUntil_{};
  // Console lines written while the picture is up; they go to standard error, on the
  // normal screen, once the picture is left.
  std::vector<std::string> held_;
  std::string out_;
};

TerminalDisplay::TerminalDisplay(int fd)
    : fd_(fd), screen_(terminalHas256Colours(), chosenCells(), !localeCharset().utf8) {
  // Standard error is this terminal when it is the session's controlling terminal.
  stderrIsOurs_ = ::isatty(STDERR_FILENO) && ::tcgetsid(STDERR_FILENO) == ::getsid(0);
  struct sigaction action {};
  action.sa_handler = onResize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGWINCH, &action, &savedResize_);
}

void TerminalDisplay::send(std::string_view bytes) {
  while (!bytes.empty() && !broken_) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN) && interruptionRequested()) {
      // A terminal that stopped reading (a frozen session) holds no interruption up:
      // the rest of the output is given up.
      broken_ = true;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p = {fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else if (!(n < 0 && errno == EINTR)) {
      broken_ = true;
    }
  }
}

void TerminalDisplay::readSize() {
  winsize size{};
  int columns = 80;
  int rows = 24;
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  screen_.resize(columns, rows);
}

void TerminalDisplay::enter() {
  // Alternate screen, cursor hidden, no automatic wrap (the last cell must not scroll).
  // Alt sends ESC (xterm's metaSendsEscape, DECSET 1036), so that Alt-x is ESC x and
  // not a character: the terminal's own setting is saved first (XTSAVE) and given back
  // when the picture is left (XTRESTORE), whatever the user had chosen. A terminal that
  // knows neither ignores both.
  send("\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?1036s\x1b[?1036h");
  g_resized = false;
  readSize();
  composeStatus(Clock::now());
  up_ = true;
  showTitle();
  dirty_ = true;
  lastDraw_ = {};
  if (!localeCharset().utf8 && !toldAscii_) {
    toldAscii_ = true;
    // Short enough for the status row of an 80-column terminal, the advice included.
    consoleLine("Drawn in ASCII (locale " + localeCharset().name +
                "); LC_ALL=C.UTF-8 draws the whole picture");
  }
}

void TerminalDisplay::showTitle() {
  if (!up_) return;
  std::string title = displayTitle(lineState_, keys_);
  if (!titled_) send("\x1b[22;0t");
  titled_ = true;
  if (title == title_) return;
  title_ = title;
  send("\x1b]2;" + title + "\x07");
}

void TerminalDisplay::giveTitleBack() {
  if (!titled_) return;
  send("\x1b[23;0t");
  titled_ = false;
  title_.clear();
}

void TerminalDisplay::leave() {
  giveTitleBack();
  send(kGiveBack);
  up_ = false;
  message_.clear();
  showHeldLines();
}

void TerminalDisplay::showHeldLines() {
  for (const std::string& line : held_) Display::consoleLine(line);
  held_.clear();
}

void TerminalDisplay::modeChanged(BYTE mode) {
  if (restored_) return;
  if (mode == MODEGRAPHICS && !up_) {
    enter();
  } else if (mode != MODEGRAPHICS && up_) {
    leave();
  }
}

void TerminalDisplay::present(const BYTE* videoMemory, BYTE mode) {
  heldBack_ = false;
  if (!up_ || mode != MODEGRAPHICS || broken_) return;
  auto now = Clock::now();
  if (now - lastDraw_ < kFrameInterval) {
    heldBack_ = true;
    return;
  }
  if (g_resized.exchange(false)) {
    readSize();
    composeStatus(now);
  }
  if (!message_.empty() && now >= messageUntil_) {
    composeStatus(now);                        // drops it unless it fits beside the keys
    messageUntil_ = Clock::time_point::max();  // then it stays
  }
  if (!dirty_ && std::memcmp(videoMemory, shownFrame_.data(), SCREENPIXELS) == 0) return;
  std::memcpy(shownFrame_.data(), videoMemory, SCREENPIXELS);
  out_.clear();
  screen_.update(videoMemory, out_);
  send(out_);
  dirty_ = false;
  lastDraw_ = now;
}

int TerminalDisplay::msUntilFrameDue() const {
  return heldBack_ ? millisecondsUntil(lastDraw_ + kFrameInterval, Clock::now()) : -1;
}

void TerminalDisplay::consoleLine(std::string_view line) {
  if (!up_) {
    Display::consoleLine(line);
    return;
  }
  // Written now, standard error would land in the picture: it waits for the normal
  // screen when it is the same terminal, and the line shows on the last row meanwhile.
  if (stderrIsOurs_) {
    held_.emplace_back(line);
  } else {
    Display::consoleLine(line);
  }
  message_ = line;
  messageUntil_ = Clock::now() + kMessageTime;
  composeStatus(Clock::now());
  lastDraw_ = {};
}

void TerminalDisplay::setStatus(std::string_view text) {
  lineState_ = text;
  composeStatus(Clock::now());
  showTitle();
}

void TerminalDisplay::setKeys(std::string_view keys) {
  keys_ = keys;
  composeStatus(Clock::now());
  showTitle();
}

void TerminalDisplay::composeStatus(Clock::time_point now) {
  // The line state and the keys on the right; the latest console line on the left, for
  // good when both fit, else for a while.
  // Where the status line would hide the printout, console lines show for a while only.
  std::string right;
  if (!screen_.layout().statusCoversPrintout) {
    right = lineState_;
    if (!keys_.empty()) right += (right.empty() ? "" : " | ") + keys_;
  }
  std::size_t width = static_cast<std::size_t>(std::clamp(screen_.layout().columns, 2, 320) - 2);
  bool fits = !right.empty() && message_.size() + 4 + right.size() <= width;
  if (message_.empty() || (now >= messageUntil_ && !fits)) {
    message_.clear();
    screen_.setStatus(right);
  } else if (fits) {
    std::size_t gap = std::min<std::size_t>(width - message_.size() - right.size(), 40);
    screen_.setStatus(message_ + std::string(gap, ' ') + right);
  } else {
    screen_.setStatus(message_);
  }
  dirty_ = true;
}

void TerminalDisplay::suspend() {
  if (restored_ || !up_) return;
  giveTitleBack();
  send(kGiveBack);
  up_ = false;
  suspended_ = true;
}

void TerminalDisplay::resume() {
  if (restored_ || !(up_ || suspended_)) return;
  suspended_ = false;
  enter();  // reads the size again and redraws everything
}

void TerminalDisplay::restore() {
  if (restored_) return;
  restored_ = true;
  if (up_) leave();
  showHeldLines();
  ::sigaction(SIGWINCH, &savedResize_, nullptr);
}

}  // namespace

std::unique_ptr<Display> makeTerminalDisplay(int fd) {
  return std::make_unique<TerminalDisplay>(fd);
}

}  // namespace platform
