#include "platform/host/displays/terminalscreen.h"

#include <algorithm>
#include <cstdint>

#include "platform/host/displays/cellglyphs.h"
#include "platform/screen.h"

namespace platform {

namespace {

constexpr int kWidth = SCREENWIDTH;
// The picture in cells: half blocks are 1 x 2 pixels, Braille cells 2 x 4, the cell mode
// the screen's own 6 x 8 character cells.
constexpr int kHalfBlockColumns = SCREENWIDTH, kHalfBlockRows = SCREENHEIGHT / 2;
constexpr int kBrailleColumns = SCREENWIDTH / 2, kBrailleRows = SCREENHEIGHT / 4;
constexpr int kCellColumns = 53, kCellRows = 24;
// The status line never takes more of its row than the widest picture.
constexpr int kStatusWidth = kHalfBlockColumns;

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

// Braille dots 1-2-3 and 7 run down the left column, 4-5-6 and 8 down the right.
constexpr std::uint8_t kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// A Braille cell for the pixels (x, y) to (x + 2 * dw, y + 4 * dh): each dot stands for
// dw x dh pixels and is lit when any of them is.
TerminalCell brailleOf(const BYTE* frame, int x, int y, int dw, int dh) {
  unsigned dots = 0;
  bool white = false;
  for (int py = 0; py < 4 * dh; ++py) {
    const BYTE* row = frame + (y + py) * kWidth + x;
    for (int px = 0; px < 2 * dw; ++px) {
      if (row[px] == 0) continue;
      dots |= kDot[py / dh][px / dw];
      white = white || row[px] == 15;
    }
  }
  if (dots == 0) return kBlank;
  return {static_cast<char32_t>(0x2800 + dots), white ? Ink::White : Ink::Grey, Ink::Black};
}

// An ASCII cell for the pixels (x, y) to (x + w, y + h): '#' where both its upper and its
// lower half hold a lit pixel, '"' where only the upper does, '.' only the lower; white
// where any lit pixel is white.
TerminalCell asciiOf(const BYTE* frame, int x, int y, int w, int h) {
  bool upper = false, lower = false, white = false;
  for (int py = 0; py < h; ++py) {
    const BYTE* row = frame + (y + py) * kWidth + x;
    for (int px = 0; px < w; ++px) {
      if (row[px] == 0) continue;
      (py < h / 2 ? upper : lower) = true;
      white = white || row[px] == 15;
    }
  }
  if (!upper && !lower) return kBlank;
  char32_t c = upper && lower ? U'#' : upper ? U'"' : U'.';
  return {c, white ? Ink::White : Ink::Grey, Ink::Black};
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

// A character cell: its glyph's character when it holds one, else a Braille sketch
// (each dot 3 x 2 pixels); in ASCII the glyph's stand-in, else '#', '"' or '.'.
TerminalCell characterCell(const BYTE* frame, int cx, int cy, bool ascii) {
  int code = cellglyphs::codeOfCell(frame, cx * 6, cy * 8);
  if (code < 0) {
    return ascii ? asciiOf(frame, cx * 6, cy * 8, 6, 8) : brailleOf(frame, cx * 6, cy * 8, 3, 2);
  }
  auto points = cellglyphs::codePoints(static_cast<BYTE>(code));
  if (points[0] == U' ' || points[0] == 0xA0) return kBlank;
  if (!ascii) return {points[0], Ink::Grey, Ink::Black, points[1]};
  // The control pictures: the font draws a caret letter dark on a lit cell.
  if (points[0] >= 0x2400 && points[0] <= 0x241F)
    return {static_cast<char32_t>(points[0] - 0x2400 + '@'), Ink::Black, Ink::Grey};
  if (points[0] == 0x2421) return {U'?', Ink::Black, Ink::Grey};
  return {static_cast<char32_t>(asciiStandIn(points[0])), Ink::Grey, Ink::Black};
}

struct Picture {
  TerminalCells cells;
  int width, height;
  int statusRows;  // rows beyond the picture for the status line, where there is room
};
// Finest first. Braille, whose faint dots split every glyph over two rows, is used only
// when asked for: where half blocks don't fit, the cells read better.
constexpr Picture kPictures[] = {
    {TerminalCells::HalfBlocks, kHalfBlockColumns, kHalfBlockRows, 0},
    {TerminalCells::Cells, kCellColumns, kCellRows, 1},
    {TerminalCells::Braille, kBrailleColumns, kBrailleRows, 0},
};

// Words, with '\x01' for a space that does not break, wrapped into lines of at most
// `width`; empty when a word is wider.
std::vector<std::string> wrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = std::min(text.find(' ', start), text.size());
    std::string word = text.substr(start, end - start);
    std::replace(word.begin(), word.end(), '\x01', ' ');
    if (static_cast<int>(word.size()) > width) return {};
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> enlargeRequest(TerminalSize needed, int columns, int rows) {
  columns = std::max(columns, 1);
  std::string size = std::to_string(needed.columns) + "\x01x\x01" + std::to_string(needed.rows);
  std::string is = "(it\x01is\x01" + std::to_string(columns) + "\x01x\x01" +
                   std::to_string(std::max(rows, 1)) + ")";
  // The last row is the status line's, where there are two.
  int lines = std::max(rows - 1, 1);
  std::string shortest = std::to_string(needed.columns) + "x" + std::to_string(needed.rows);
  for (const std::string& text :
       {"Please enlarge the terminal to at least " + size + " " + is, "Enlarge to " + size, size}) {
    std::vector<std::string> wrapped = wrapWords(text, columns);
    if (!wrapped.empty() && static_cast<int>(wrapped.size()) <= lines) return wrapped;
  }
  return {shortest.substr(0, static_cast<std::size_t>(columns))};
}

TerminalLayout terminalLayout(int columns, int rows, TerminalCells only) {
  TerminalLayout layout;
  layout.columns = std::max(columns, 1);
  layout.rows = std::max(rows, 1);
  for (const Picture& p : kPictures) {
    if (only != TerminalCells::TooSmall ? p.cells != only : p.cells == TerminalCells::Braille)
      continue;
    layout.needed = {p.width, p.height};
    if (columns < p.width || rows < p.height) continue;
    layout.cells = p.cells;
    layout.width = p.width;
    layout.height = p.height;
    layout.left = (columns - p.width) / 2;
    layout.top = (rows - std::min(p.statusRows, rows - p.height) - p.height) / 2;
    layout.statusCoversPicture = layout.top + layout.height == rows;
    // The cell mode's last row is where the printout arrives.
    layout.statusCoversPrintout = layout.statusCoversPicture && p.cells == TerminalCells::Cells;
    return layout;
  }
  return layout;
}

std::vector<TerminalCell> pictureCells(const BYTE* frame, TerminalCells cells, bool ascii) {
  std::vector<TerminalCell> out;
  if (cells == TerminalCells::Braille) {
    out.reserve(kBrailleColumns * kBrailleRows);
    for (int cy = 0; cy < kBrailleRows; ++cy) {
      for (int cx = 0; cx < kBrailleColumns; ++cx) {
        out.push_back(ascii ? asciiOf(frame, cx * 2, cy * 4, 2, 4)
                            : brailleOf(frame, cx * 2, cy * 4, 1, 1));
      }
    }
  } else if (cells == TerminalCells::HalfBlocks) {
    out.reserve(kHalfBlockColumns * kHalfBlockRows);
    for (int cy = 0; cy < kHalfBlockRows; ++cy) {
      for (int cx = 0; cx < kHalfBlockColumns; ++cx) {
        out.push_back(ascii ? asciiOf(frame, cx, cy * 2, 1, 2) : halfBlockCell(frame, cx, cy));
      }
    }
  } else if (cells == TerminalCells::Cells) {
    cellglyphs::index();
    out.reserve(kCellColumns * kCellRows);
    for (int cy = 0; cy < kCellRows; ++cy) {
      for (int cx = 0; cx < kCellColumns; ++cx) out.push_back(characterCell(frame, cx, cy, ascii));
    }
  }
  return out;
}

void TerminalScreen::addRun(int row, int column, int length) {
  if (row < 0 || row >= layout_.rows || length <= 0) return;
  column = std::max(column, 0);
  int end = std::min(column + length, layout_.columns);
  if (end <= column) return;
  // A run that meets or overlaps one already on the row becomes one with it.
  for (auto it = runs_.begin(); it != runs_.end(); ++it) {
    if (it->row != row || column > it->column + it->length || end < it->column) continue;
    column = std::min(column, it->column);
    end = std::max(end, it->column + it->length);
    runs_.erase(it);
    addRun(row, column, end - column);
    return;
  }
  runs_.push_back({row, column, end - column, 0});
}

const TerminalCell* TerminalScreen::cellAt(int row, int column) const {
  return const_cast<TerminalScreen*>(this)->cellAt(row, column);
}

TerminalCell* TerminalScreen::cellAt(int row, int column) {
  for (const Run& run : runs_) {
    if (run.row == row && column >= run.column && column < run.column + run.length) {
      return &wanted_[run.first + static_cast<std::size_t>(column - run.column)];
    }
  }
  return nullptr;
}

void TerminalScreen::resize(int columns, int rows) {
  layout_ = terminalLayout(columns, rows, only_);
  runs_.clear();
  request_.clear();
  if (layout_.cells == TerminalCells::TooSmall) {
    request_ = enlargeRequest(layout_.needed, layout_.columns, layout_.rows);
    requestTop_ = (std::max(layout_.rows - 1, 1) - static_cast<int>(request_.size())) / 2;
    for (std::size_t i = 0; i < request_.size(); ++i) {
      int length = static_cast<int>(request_[i].size());
      addRun(requestTop_ + static_cast<int>(i), (layout_.columns - length) / 2, length);
    }
  } else {
    for (int y = 0; y < layout_.height; ++y) addRun(layout_.top + y, layout_.left, layout_.width);
  }
  addRun(layout_.rows - 1, 0, kStatusWidth);
  std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  std::size_t first = 0;
  for (Run& run : runs_) {
    run.first = first;
    first += static_cast<std::size_t>(run.length);
  }
  wanted_.assign(first, TerminalCell{});
  forget();
}

void TerminalScreen::forget() {
  clear_ = true;
  cursorRow_ = cursorColumn_ = -1;
}

void TerminalScreen::setStatus(std::string_view line) {
  status_.clear();
  for (char c : line.substr(0, kStatusWidth)) status_ += c >= 32 && c < 127 ? c : '?';
}

void TerminalScreen::place(int row, int column, std::string_view text, Ink fg, Ink bg) {
  for (char c : text) {
    if (TerminalCell* cell = cellAt(row, column)) *cell = {static_cast<char32_t>(c), fg, bg};
    ++column;
  }
}

void TerminalScreen::compose(const BYTE* frame) {
  std::fill(wanted_.begin(), wanted_.end(), TerminalCell{});
  if (layout_.cells == TerminalCells::TooSmall) {
    for (std::size_t i = 0; i < request_.size(); ++i) {
      int column = std::max(0, (layout_.columns - static_cast<int>(request_[i].size())) / 2);
      place(requestTop_ + static_cast<int>(i), column, request_[i], Ink::Default, Ink::Default);
    }
  } else {
    std::vector<TerminalCell> picture = pictureCells(frame, layout_.cells, ascii_);
    for (int y = 0; y < layout_.height; ++y) {
      std::copy_n(picture.begin() + y * layout_.width, layout_.width,
                  cellAt(layout_.top + y, layout_.left));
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

void TerminalScreen::scrollTerminal(std::string& out) {
  // Pixel rows a terminal row stands for.
  int perRow = layout_.cells == TerminalCells::HalfBlocks ? 2
               : layout_.cells == TerminalCells::Braille  ? 4
               : layout_.cells == TerminalCells::Cells    ? 8
                                                          : 0;
  int moved = scrolledRows_;
  scrolledRows_ = 0;
  if (perRow == 0 || moved <= 0 || moved % perRow != 0) return;
  // The picture's rows, less a status line on its last one.
  int first = layout_.top;
  int last = layout_.top + layout_.height - 1 - (layout_.statusCoversPicture ? 1 : 0);
  int lines = moved / perRow;
  if (lines >= last - first) return;
  // A scroll region over the picture's rows, scrolled up; the rows that come in at the
  // bottom are blank in the default colours.
  out += "\x1b[0m\x1b[";
  appendNumber(first + 1, out);
  out += ';';
  appendNumber(last + 1, out);
  out += "r\x1b[";
  appendNumber(lines, out);
  out += "S\x1b[r";  // which puts the cursor home
  cursorRow_ = cursorColumn_ = 0;
  fg_ = bg_ = Ink::Default;
  // What the terminal shows now: each picture row's cells from `lines` rows below.
  for (int y = first; y <= last; ++y) {
    TerminalCell* to = &shown_[cellIndex(y, layout_.left)];
    if (y + lines <= last) {
      std::copy_n(&shown_[cellIndex(y + lines, layout_.left)], layout_.width, to);
    } else {
      std::fill_n(to, layout_.width, TerminalCell{});
    }
  }
}

std::size_t TerminalScreen::cellIndex(int row, int column) const {
  return static_cast<std::size_t>(cellAt(row, column) - wanted_.data());
}

bool TerminalScreen::rewrite(const Run& run, int from, int to, std::string& out) const {
  // A short gap of unchanged cells in the colours in force costs less written again
  // than a cursor move (about five bytes).
  if (from < run.column || to <= from || to - from > 4) return false;
  std::string again;
  for (int column = from; column < to; ++column) {
    const TerminalCell& cell = shown_[run.first + static_cast<std::size_t>(column - run.column)];
    if (cell.bg != bg_ || (cell.glyph != U' ' && cell.fg != fg_)) return false;
    appendUtf8(cell.glyph, again);
    if (cell.mark) appendUtf8(cell.mark, again);
  }
  if (again.size() > 4) return false;
  out += again;
  return true;
}

void TerminalScreen::update(const BYTE* frame, std::string& out) {
  compose(frame);
  if (!clear_ && shown_.size() == wanted_.size()) {
    scrollTerminal(out);
  }
  scrolledRows_ = 0;
  if (clear_ || shown_.size() != wanted_.size()) {
    // Clearing costs a few bytes; afterwards only the cells that aren't blank are drawn.
    out += "\x1b[0m\x1b[H\x1b[2J";
    cursorRow_ = cursorColumn_ = 0;
    shown_.assign(wanted_.size(), TerminalCell{});
    fg_ = bg_ = Ink::Default;
    clear_ = false;
  }
  for (const Run& run : runs_) {
    for (int k = 0; k < run.length; ++k) {
      std::size_t i = run.first + static_cast<std::size_t>(k);
      const TerminalCell& cell = wanted_[i];
      if (cell == shown_[i]) continue;
      int column = run.column + k;
      if (run.row != cursorRow_) {
        out += "\x1b[";
        appendNumber(run.row + 1, out);
        out += ';';
        appendNumber(column + 1, out);
        out += 'H';
      } else if (column != cursorColumn_ && !rewrite(run, cursorColumn_, column, out)) {
        out += "\x1b[";  // to the column, on the same row
        appendNumber(column + 1, out);
        out += 'G';
      }
      colours(cell, out);
      appendUtf8(cell.glyph, out);
      if (cell.mark) appendUtf8(cell.mark, out);
      shown_[i] = cell;
      // At the last column the cursor stays put (no automatic wrap while we are up).
      cursorRow_ = column + 1 < layout_.columns ? run.row : -1;
      cursorColumn_ = column + 1;
    }
  }
}

}  // namespace platform
