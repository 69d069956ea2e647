// The terminal display: mode 13h drawn with Braille or half-block characters in the
// controlling terminal's alternate screen; text mode is the terminal's normal screen.
// Keys are read by the host machine from the same terminal, in raw mode.
#include "platform/host/terminal.h"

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

#include "platform/bios.h"
#include "platform/host/display.h"

namespace platform {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPixels = kWidth * kHeight;

// The picture is reduced to three inks: pixel 0 is black, 15 is white, and the rest, 7 for
// example, are grey.
Ink inkOf(BYTE pixel) {
  if (pixel == 0) return Ink::Black;
  return pixel == 15 ? Ink::White : Ink::Grey;
}

// Writes at most three bytes, so c must be below 10000h. U+2588, the full block, becomes E2 96 88.
void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void appendNumber(int n, std::string& out) { out += std::to_string(n); }

// The background is black rather than the terminal's default, so empty parts of the picture stay
// black on a light terminal.
constexpr TerminalCell kBlank{U' ', Ink::Black, Ink::Black};

// One cell covers 2 x 4 pixels, which brings 320 x 200 down to 160 x 50 cells. A cell has a single
// foreground, so one white pixel turns its grey dots white too.
TerminalCell brailleCell(const BYTE* frame, int cx, int cy) {
  // Dots 1-2-3 and 7 run down the left column, 4-5-6 and 8 down the right.
  static constexpr std::uint8_t kDot[4][2] = {
      {0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
  unsigned dots = 0;
  bool white = false;
  for (int dy = 0; dy < 4; ++dy) {
    const BYTE* row = frame + (cy * 4 + dy) * kWidth + cx * 2;
    for (int dx = 0; dx < 2; ++dx) {
      if (row[dx] == 0) continue;
      dots |= kDot[dy][dx];
      white = white || row[dx] == 15;
    }
  }
  if (dots == 0) return kBlank;
  // Unicode orders the Braille block by dot bits: pixels at the top left and bottom right give 01h
  // | 80h = 81h, hence U+2881.
  return {static_cast<char32_t>(0x2800 + dots), white ? Ink::White : Ink::Grey, Ink::Black};
}

// One cell covers two pixels, one above the other, and can show both inks: white over grey is an
// upper half block with a white foreground on a grey background.
TerminalCell halfBlockCell(const BYTE* frame, int cx, int cy) {
  Ink top = inkOf(frame[cy * 2 * kWidth + cx]);
  Ink bottom = inkOf(frame[(cy * 2 + 1) * kWidth + cx]);
  if (top == Ink::Black && bottom == Ink::Black) return kBlank;
  if (top == bottom) return {U'\u2588', top, Ink::Black};
  if (bottom == Ink::Black) return {U'\u2580', top, Ink::Black};
  if (top == Ink::Black) return {U'\u2584', bottom, Ink::Black};
  return {U'\u2580', top, bottom};
}

}  // namespace

// Half blocks come first because they keep the ink of each pixel; Braille needs half the columns
// and rows. A 200 x 60 terminal gets Braille with left = 20 and top = 5.
TerminalLayout terminalLayout(int columns, int rows) {
  TerminalLayout layout;
  // At least one cell, so that update() does not divide by zero columns.
  layout.columns = std::max(columns, 1);
  layout.rows = std::max(rows, 1);
  if (columns >= 320 && rows >= 100) {
    layout.cells = TerminalCells::HalfBlocks;
    layout.width = 320;
    layout.height = 100;
  } else if (columns >= 160 && rows >= 50) {
    layout.cells = TerminalCells::Braille;
    layout.width = 160;
    layout.height = 50;
  } else {
    return layout;
  }
  layout.left = (columns - layout.width) / 2;
  layout.top = (rows - layout.height) / 2;
  // The status goes on the terminal's last row. With 50 rows the Braille picture reaches that row
  // (0 + 50 == 50); with 51 it ends one row above and the status has a row of its own.
  layout.statusCoversPicture = layout.top + layout.height == rows;
  return layout;
}

// Cells come out row by row, the order compose() copies them in. The frame must hold 64000 bytes;
// a layout with no picture gives an empty vector.
std::vector<TerminalCell> pictureCells(const BYTE* frame, TerminalCells cells) {
  std::vector<TerminalCell> out;
  if (cells == TerminalCells::Braille) {
    out.reserve(160 * 50);
    for (int cy = 0; cy < 50; ++cy) {
      for (int cx = 0; cx < 160; ++cx) out.push_back(brailleCell(frame, cx, cy));
    }
  } else if (cells == TerminalCells::HalfBlocks) {
    out.reserve(320 * 100);
    for (int cy = 0; cy < 100; ++cy) {
      for (int cx = 0; cx < 320; ++cx) out.push_back(halfBlockCell(frame, cx, cy));
    }
  }
  return out;
}

void TerminalScreen::resize(int columns, int rows) {
  layout_ = terminalLayout(columns, rows);
  // A new size with the same number of cells, such as 200 x 60 after 120 x 100, still moves them
  // to other places, so comparing with the old screen would mislead.
  forget();
}

// The next update() clears the terminal and draws from scratch instead of relying on shown_.
void TerminalScreen::forget() { clear_ = true; }

void TerminalScreen::setStatus(std::string_view line) {
  status_.clear();
  // Control bytes such as ESC would act on the terminal, and bytes from 80h up would break the
  // rule of one byte to a column, so both become question marks.
  for (char c : line) status_ += c >= 32 && c < 127 ? c : '?';
}

// Text is clipped at the edges and does not wrap; cells left of column 0 are skipped but still
// counted.
void TerminalScreen::place(int row, int column, std::string_view text, Ink fg, Ink bg) {
  if (row < 0 || row >= layout_.rows) return;
  for (char c : text) {
    if (column >= layout_.columns) break;
    if (column >= 0) wanted_[row * layout_.columns + column] = {static_cast<char32_t>(c), fg, bg};
    ++column;
  }
}

// Builds the whole screen in wanted_ and sends nothing; update() works out the difference. The
// status is placed last so that it lies over the picture.
void TerminalScreen::compose(const BYTE* frame) {
  const int columns = layout_.columns;
  wanted_.assign(static_cast<std::size_t>(columns) * layout_.rows, TerminalCell{});
  if (layout_.cells == TerminalCells::TooSmall) {
    std::string request = "Please enlarge the terminal to at least 160 x 50 (it is " +
                          std::to_string(layout_.columns) + " x " + std::to_string(layout_.rows) +
                          ")";
    // A request wider than the terminal starts at the left edge and loses its end.
    int column = std::max(0, (columns - static_cast<int>(request.size())) / 2);
    place((layout_.rows - 1) / 2, column, request, Ink::Default, Ink::Default);
  } else {
    std::vector<TerminalCell> picture = pictureCells(frame, layout_.cells);
    for (int y = 0; y < layout_.height; ++y) {
      std::copy_n(picture.begin() + y * layout_.width, layout_.width,
                  wanted_.begin() + (layout_.top + y) * columns + layout_.left);
    }
  }
  if (!status_.empty()) place(layout_.rows - 1, 0, " " + status_ + " ", Ink::Black, Ink::Grey);
}

// fg_ and bg_ hold the colours the terminal has now, so a run of cells in the same colours costs
// one escape sequence.
void TerminalScreen::colours(const TerminalCell& cell, std::string& out) {
  // A space shows only its background, so the foreground stays as it is.
  bool fg = cell.glyph != U' ' && cell.fg != fg_;
  bool bg = cell.bg != bg_;
  if (!fg && !bg) return;
  // The tables are indexed by Ink's numeric value, so their order must match the enum's. The
  // 256-colour entries lie outside the first 16, which terminal themes commonly change.
  static constexpr const char* kBasicFg[] = {"39", "30", "37", "97"};
  static constexpr const char* kBasicBg[] = {"49", "40", "47", "107"};
  static constexpr const char* kFg256[] = {"39", "38;5;16", "38;5;248", "38;5;231"};
  static constexpr const char* kBg256[] = {"49", "48;5;16", "48;5;248", "48;5;231"};
  out += "\x1b[";
  if (fg) {
    out += (colours256_ ? kFg256 : kBasicFg)[static_cast<int>(cell.fg)];
    fg_ = cell.fg;
  }
  if (bg) {
    // When both change they share one sequence: in 256 colours, white on black is
    // ESC[38;5;231;48;5;16m.
    if (fg) out += ';';
    out += (colours256_ ? kBg256 : kBasicBg)[static_cast<int>(cell.bg)];
    bg_ = cell.bg;
  }
  out += 'm';
}

// Appends what turns shown_ into the wanted screen, and records it as shown at once. The caller
// must therefore send the output whole and in order, or call forget().
void TerminalScreen::update(const BYTE* frame, std::string& out) {
  compose(frame);
  const int columns = layout_.columns;
  if (clear_ || shown_.size() != wanted_.size()) {
    // Clearing costs a few bytes; afterwards only the cells that aren't blank are drawn.
    out += "\x1b[0m\x1b[H\x1b[2J";
    // Matches what the terminal holds after the reset and clear, so the comparison below starts
    // from the truth.
    shown_.assign(wanted_.size(), TerminalCell{});
    fg_ = bg_ = Ink::Default;
    clear_ = false;
  }
  int cursor = -1;  // where the next glyph lands, as a cell index; -1 unknown
  for (std::size_t i = 0; i < wanted_.size(); ++i) {
    const TerminalCell& cell = wanted_[i];
    if (cell == shown_[i]) continue;
    int index = static_cast<int>(i);
    // A glyph moves the cursor on by itself, so a position is sent just where the run of changed
    // cells breaks. Positions count from 1: with 160 columns, cell 325 is row 3, column 6.
    if (index != cursor) {
      out += "\x1b[";
      appendNumber(index / columns + 1, out);
      out += ';';
      appendNumber(index % columns + 1, out);
      out += 'H';
    }
    colours(cell, out);
    appendUtf8(cell.glyph, out);
    shown_[i] = cell;
    // At the last column the cursor stays put (no automatic wrap while we are up).
    cursor = (index + 1) % columns == 0 ? -1 : index + 1;
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// A terminal is redrawn at most this often.
constexpr std::chrono::milliseconds kFrameInterval{33};
// A console line that covers a picture row gives the row back after this time.
constexpr std::chrono::seconds kStatusOverPicture{10};

// The signal handler does no more than set this flag; the size is read and the picture redrawn
// later, in present().
std::atomic<bool> g_resized{false};

void onResize(int) { g_resized = true; }

// A COLORTERM that isn't empty is enough, whatever it says; otherwise TERM must contain "256" or
// "direct".
bool terminalHas256Colours() {
  const char* term = std::getenv("TERM");
  const char* colorterm = std::getenv("COLORTERM");
  return (colorterm && *colorterm) ||
         (term && (std::strstr(term, "256") || std::strstr(term, "direct")));
}

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(int fd, const termios& saved)
      : fd_(fd), saved_(saved), screen_(terminalHas256Colours()) {}
  static std::unique_ptr<TerminalDisplay> open();
  ~TerminalDisplay() override { restore(); }

  const char* name() const override { return "terminal"; }
  void modeChanged(BYTE mode) override;
  void present(const BYTE* videoMemory, BYTE mode) override;
  int keyFd() const override { return fd_; }
  void consoleLine(std::string_view line) override;
  void restore() override;

 private:
  void enter();
  void leave();
  void readSize();
  void send(std::string_view bytes);
  void showHeldLines();

  int fd_;
  termios saved_;
  bool stderrIsOurs_ = false;
  bool up_ = false;  // in the alternate screen, drawing
  bool restored_ = false;
  bool broken_ = false;  // the terminal refused a write; stop drawing
  struct sigaction savedResize_ {};
  TerminalScreen screen_;
  std::array<BYTE, kPixels> shownFrame_{};
  // Draws the next picture even if the frame is the same as the last.
  bool dirty_ = true;
  Clock::time_point lastDraw_{};
  // The zero time means that the status has no deadline.
  Clock::time_point statusUntil_{};
  // Console lines written while the picture is up; they go to standard error, on the
  // normal screen, once the picture is left.
  std::vector<std::string> held_;
  std::string out_;
};

std::unique_ptr<TerminalDisplay> TerminalDisplay::open() {
  // Reaches the controlling terminal even when standard input and output are redirected. Without
  // one the open fails and there is no terminal display.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return nullptr;
  }
  termios raw = saved;
  // Without ISIG, Ctrl-C arrives as byte 3 instead of raising a signal. Without ICRNL below, Enter
  // stays 13 and can be told from Ctrl-J, which is 10.
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto display = std::make_unique<TerminalDisplay>(fd, saved);
  // Standard error is this terminal when it is the session's controlling terminal.
  display->stderrIsOurs_ = ::isatty(STDERR_FILENO) && ::tcgetsid(STDERR_FILENO) == ::getsid(0);
  struct sigaction action {};
  action.sa_handler = onResize;
  // Lets a read() that a resize interrupts carry on instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGWINCH, &action, &display->savedResize_);
  return display;
}

// A write may take just part of the bytes, so the rest is tried again. A full terminal is waited
// for in steps of 100 ms and an interrupted write is repeated; other failures set broken_, which
// ends drawing for good.
void TerminalDisplay::send(std::string_view bytes) {
  while (!bytes.empty() && !broken_) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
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
  // If the terminal gives no size, 80 x 24 is assumed, which is too small for a picture and brings
  // up the request to enlarge.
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
  send("\x1b[?1049h\x1b[?25l\x1b[?7l");
  // Cleared before the size is read: a resize that comes in between sets it again, and present()
  // then reads the size once more.
  g_resized = false;
  readSize();
  up_ = true;
  dirty_ = true;
  // The zero time lies far enough back that the next present() is not held off by the frame
  // interval.
  lastDraw_ = {};
}

void TerminalDisplay::leave() {
  // Undoes enter(), leaving the alternate screen last; the held lines must follow that, or they
  // would vanish with the picture.
  send("\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l");
  up_ = false;
  screen_.setStatus({});
  statusUntil_ = {};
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
  if (!up_ || mode != MODEGRAPHICS || broken_) return;
  auto now = Clock::now();
  // A frame that comes too soon is not recorded in shownFrame_, so a later call still sees it as a
  // change.
  if (now - lastDraw_ < kFrameInterval) return;
  if (g_resized.exchange(false)) {
    readSize();
    dirty_ = true;
  }
  if (statusUntil_ != Clock::time_point{} && now >= statusUntil_) {
    screen_.setStatus({});
    statusUntil_ = {};
    dirty_ = true;
  }
  // An unchanged frame sends nothing, unless a resize, a status change or a fresh start asks for a
  // redraw.
  if (!dirty_ && std::memcmp(videoMemory, shownFrame_.data(), kPixels) == 0) return;
  std::memcpy(shownFrame_.data(), videoMemory, kPixels);
  out_.clear();
  screen_.update(videoMemory, out_);
  send(out_);
  dirty_ = false;
  lastDraw_ = now;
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
  screen_.setStatus(line);
  // With a row of its own, the status stays until another line replaces it or the picture is left.
  statusUntil_ = screen_.layout().statusCoversPicture ? Clock::now() + kStatusOverPicture
                                                      : Clock::time_point{};
  dirty_ = true;
  lastDraw_ = {};
}

// May be called early and again by the destructor; the second call does nothing. restored_ also
// stops modeChanged() from bringing the picture back once the terminal has its old settings.
void TerminalDisplay::restore() {
  if (restored_) return;
  restored_ = true;
  if (up_) leave();
  showHeldLines();
  ::tcsetattr(fd_, TCSANOW, &saved_);
  ::sigaction(SIGWINCH, &savedResize_, nullptr);
}

}  // namespace

std::unique_ptr<Display> makeTerminalDisplay() { return TerminalDisplay::open(); }

}  // namespace platform
