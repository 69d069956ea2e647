// A small terminal for the tests: it applies what the terminal display writes (cursor
// moves, colours, clear, UTF-8 glyphs) to a grid of cells, so tests can compare what a
// real terminal would show, and count what each update drew.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/displays/terminalscreen.h"

namespace displaytest {

using platform::Ink;
using platform::TerminalCell;

class VirtualTerminal {
 public:
  VirtualTerminal(int columns, int rows) : columns_(columns), rows_(rows), cells_(columns * rows) {}

  int glyphsWritten = 0;  // by the last apply()
  int scrolls = 0;        // scroll-ups, ever

  void apply(std::string_view bytes) {
    glyphsWritten = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        i = escape(bytes, i);
      } else {
        int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t code = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more; ++k)
          code = code << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        i += 1 + more;
        put(code);
      }
    }
  }

  const TerminalCell& at(int column, int row) const { return cells_[row * columns_ + column]; }
  const std::vector<TerminalCell>& cells() const { return cells_; }
  std::u32string rowText(int row) const {
    std::u32string text;
    for (int x = 0; x < columns_; ++x) text += at(x, row).glyph;
    return text;
  }

 private:
  void put(char32_t code) {
    if (code >= 0x300 && code < 0x370) {  // a combining mark: on the glyph just written
      if (row_ < rows_ && lastColumn_ >= 0) cells_[row_ * columns_ + lastColumn_].mark = code;
      return;
    }
    ++glyphsWritten;
    if (row_ >= rows_) return;
    lastColumn_ = column_;
    // Spaces show their background only: what the foreground was doesn't matter.
    cells_[row_ * columns_ + column_] = {code, code == U' ' ? Ink::Default : fg_, bg_};
    if (column_ < columns_ - 1) ++column_;  // no automatic wrap
  }

  std::size_t escape(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return i + 1;
    std::size_t j = i + 2;
    bool priv = j < bytes.size() && bytes[j] == '?';
    if (priv) ++j;
    std::vector<int> params{0};
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
      if (bytes[j] == ';') {
        params.push_back(0);
      } else {
        params.back() = params.back() * 10 + (bytes[j] - '0');
      }
      ++j;
    }
    char final = j < bytes.size() ? bytes[j] : 0;
    if (priv) return j + 1;
    if (final == 'H') {
      lastColumn_ = -1;
      row_ = std::max(params[0], 1) - 1;
      column_ = params.size() > 1 ? std::max(params[1], 1) - 1 : 0;
    } else if (final == 'J' && params[0] == 2) {
      for (auto& cell : cells_) cell = {U' ', Ink::Default, bg_};
    } else if (final == 'm') {
      sgr(params);
    } else if (final == 'G') {
      column_ = std::max(params[0], 1) - 1;
      lastColumn_ = -1;
    } else if (final == 'r') {  // scroll region (whole rows); the cursor goes home
      regionTop_ = params[0] > 0 ? params[0] - 1 : 0;
      regionBottom_ = params.size() > 1 && params[1] > 0 ? params[1] - 1 : rows_ - 1;
      row_ = column_ = 0;
    } else if (final == 'S') {  // scroll the region up, blank rows in at its foot
      int lines = std::max(params[0], 1);
      ++scrolls;
      for (int y = regionTop_; y <= regionBottom_; ++y) {
        for (int x = 0; x < columns_; ++x) {
          cells_[y * columns_ + x] = y + lines <= regionBottom_
                                         ? cells_[(y + lines) * columns_ + x]
                                         : TerminalCell{U' ', Ink::Default, bg_};
        }
      }
    }
    return j + 1;
  }

  static Ink ink256(int n) {
    switch (n) {
      case 16:
        return Ink::Black;
      case 248:
        return Ink::Grey;
      case 231:
        return Ink::White;
      default:
        return Ink::Default;
    }
  }

  void sgr(const std::vector<int>& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      switch (p[k]) {
        case 0:
          fg_ = bg_ = Ink::Default;
          break;
        case 39:
          fg_ = Ink::Default;
          break;
        case 49:
          bg_ = Ink::Default;
          break;
        case 30:
          fg_ = Ink::Black;
          break;
        case 37:
          fg_ = Ink::Grey;
          break;
        case 97:
          fg_ = Ink::White;
          break;
        case 40:
          bg_ = Ink::Black;
          break;
        case 47:
          bg_ = Ink::Grey;
          break;
        case 107:
          bg_ = Ink::White;
          break;
        case 38:
        case 48:
          if (k + 2 < p.size() && p[k + 1] == 5) {
            (p[k] == 38 ? fg_ : bg_) = ink256(p[k + 2]);
            k += 2;
          }
          break;
        default:
          break;
      }
    }
  }

  int columns_, rows_;
  std::vector<TerminalCell> cells_;
  int column_ = 0, row_ = 0;
  int lastColumn_ = -1;
  int regionTop_ = 0, regionBottom_ = rows_ - 1;
  Ink fg_ = Ink::Default, bg_ = Ink::Default;
};

// What a terminal of this size should show for a frame: the picture's cells where the
// layout puts them, everything else blank; spaces as the virtual terminal keeps them.
inline std::vector<TerminalCell> expectedCells(const BYTE* frame,
                                               const platform::TerminalLayout& layout) {
  std::vector<TerminalCell> cells(layout.columns * layout.rows,
                                  TerminalCell{U' ', Ink::Default, Ink::Default});
  std::vector<TerminalCell> picture = platform::pictureCells(frame, layout.cells);
  for (int y = 0; y < layout.height; ++y) {
    for (int x = 0; x < layout.width; ++x) {
      TerminalCell cell = picture[y * layout.width + x];
      if (cell.glyph == U' ') cell.fg = Ink::Default;
      cells[(layout.top + y) * layout.columns + layout.left + x] = cell;
    }
  }
  return cells;
}

}  // namespace displaytest
