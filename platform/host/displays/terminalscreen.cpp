#include "platform/host/displays/terminalscreen.h"

#include <algorithm>
#include <cstdint>

#include "platform/screen.h"

namespace platform {

namespace {

constexpr int kWidth = SCREENWIDTH;
// The picture in cells: half blocks are 1 x 2 pixels, Braille cells 2 x 4.
constexpr int kHalfBlockColumns = SCREENWIDTH, kHalfBlockRows = SCREENHEIGHT / 2;
constexpr int kBrailleColumns = SCREENWIDTH / 2, kBrailleRows = SCREENHEIGHT / 4;

Ink inkOf(BYTE pixel) {
  if (pixel == 0) return Ink::Black;
  return pixel == 15 ? Ink::White : Ink::Grey;
}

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

constexpr TerminalCell kBlank{U' ', Ink::Black, Ink::Black};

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
  return {static_cast<char32_t>(0x2800 + dots), white ? Ink::White : Ink::Grey, Ink::Black};
}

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

TerminalLayout terminalLayout(int columns, int rows) {
  TerminalLayout layout;
  layout.columns = std::max(columns, 1);
  layout.rows = std::max(rows, 1);
  if (columns >= kHalfBlockColumns && rows >= kHalfBlockRows) {
    layout.cells = TerminalCells::HalfBlocks;
    layout.width = kHalfBlockColumns;
    layout.height = kHalfBlockRows;
  } else if (columns >= kBrailleColumns && rows >= kBrailleRows) {
    layout.cells = TerminalCells::Braille;
    layout.width = kBrailleColumns;
    layout.height = kBrailleRows;
  } else {
    return layout;
  }
  layout.left = (columns - layout.width) / 2;
  layout.top = (rows - layout.height) / 2;
  layout.statusCoversPicture = layout.top + layout.height == rows;
  return layout;
}

std::vector<TerminalCell> pictureCells(const BYTE* frame, TerminalCells cells) {
  std::vector<TerminalCell> out;
  if (cells == TerminalCells::Braille) {
    out.reserve(kBrailleColumns * kBrailleRows);
    for (int cy = 0; cy < kBrailleRows; ++cy) {
      for (int cx = 0; cx < kBrailleColumns; ++cx) out.push_back(brailleCell(frame, cx, cy));
    }
  } else if (cells == TerminalCells::HalfBlocks) {
    out.reserve(kHalfBlockColumns * kHalfBlockRows);
    for (int cy = 0; cy < kHalfBlockRows; ++cy) {
      for (int cx = 0; cx < kHalfBlockColumns; ++cx) out.push_back(halfBlockCell(frame, cx, cy));
    }
  }
  return out;
}

void TerminalScreen::resize(int columns, int rows) {
  layout_ = terminalLayout(columns, rows);
  forget();
}

void TerminalScreen::forget() { clear_ = true; }

void TerminalScreen::setStatus(std::string_view line) {
  status_.clear();
  for (char c : line) status_ += c >= 32 && c < 127 ? c : '?';
}

void TerminalScreen::place(int row, int column, std::string_view text, Ink fg, Ink bg) {
  if (row < 0 || row >= layout_.rows) return;
  for (char c : text) {
    if (column >= layout_.columns) break;
    if (column >= 0) wanted_[row * layout_.columns + column] = {static_cast<char32_t>(c), fg, bg};
    ++column;
  }
}

void TerminalScreen::compose(const BYTE* frame) {
  const int columns = layout_.columns;
  wanted_.assign(static_cast<std::size_t>(columns) * layout_.rows, TerminalCell{});
  if (layout_.cells == TerminalCells::TooSmall) {
    std::string request = "Please enlarge the terminal to at least 160 x 50 (it is " +
                          std::to_string(layout_.columns) + " x " + std::to_string(layout_.rows) +
                          ")";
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

void TerminalScreen::colours(const TerminalCell& cell, std::string& out) {
  // A space shows only its background, so the foreground stays as it is.
  bool fg = cell.glyph != U' ' && cell.fg != fg_;
  bool bg = cell.bg != bg_;
  if (!fg && !bg) return;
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
    if (fg) out += ';';
    out += (colours256_ ? kBg256 : kBasicBg)[static_cast<int>(cell.bg)];
    bg_ = cell.bg;
  }
  out += 'm';
}

void TerminalScreen::update(const BYTE* frame, std::string& out) {
  compose(frame);
  const int columns = layout_.columns;
  if (clear_ || shown_.size() != wanted_.size()) {
    // Clearing costs a few bytes; afterwards only the cells that aren't blank are drawn.
    out += "\x1b[0m\x1b[H\x1b[2J";
    shown_.assign(wanted_.size(), TerminalCell{});
    fg_ = bg_ = Ink::Default;
    clear_ = false;
  }
  int cursor = -1;  // where the next glyph lands, as a cell index; -1 unknown
  for (std::size_t i = 0; i < wanted_.size(); ++i) {
    const TerminalCell& cell = wanted_[i];
    if (cell == shown_[i]) continue;
    int index = static_cast<int>(i);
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

}  // namespace platform
