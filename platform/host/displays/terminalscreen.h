// What the terminal display shows, kept apart from the terminal itself: the layout for a
// terminal size, the cells that draw the 320 x 200 picture, and the bytes that bring a
// terminal from what it shows to a new frame. The display that sends them is made by
// makeTerminalDisplay().
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform {

// How the picture is drawn: Braille (2 x 4 pixels a cell, 160 x 50 cells) or half blocks
// (1 x 2 pixels a cell, one colour each, 320 x 100 cells) when the terminal is that large.
enum class TerminalCells { TooSmall, Braille, HalfBlocks };

struct TerminalLayout {
  TerminalCells cells = TerminalCells::TooSmall;
  int columns = 0, rows = 0;         // the terminal
  int left = 0, top = 0;             // the picture's first cell, from 0
  int width = 0, height = 0;         // the picture, in cells
  bool statusCoversPicture = false;  // the last row, for console lines, is a picture row
};
TerminalLayout terminalLayout(int columns, int rows);

enum class Ink : std::uint8_t { Default, Black, Grey, White };

struct TerminalCell {
  char32_t glyph = U' ';
  Ink fg = Ink::Default;
  Ink bg = Ink::Default;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// The picture's cells, row by row (layout width x height): a dot or half block is lit
// where the pixel is not 0; colour 15 is white, any other colour grey.
std::vector<TerminalCell> pictureCells(const BYTE* frame, TerminalCells cells);

class TerminalScreen {
 public:
  explicit TerminalScreen(bool colours256) : colours256_(colours256) {}

  // A new terminal size; the next update redraws everything.
  void resize(int columns, int rows);
  // The terminal's content is unknown (just entered, or something else wrote to it).
  void forget();
  // A line on the last row (a console line); empty removes it.
  void setStatus(std::string_view line);
  const TerminalLayout& layout() const { return layout_; }

  // Appends the bytes that bring the terminal from what it shows to this frame (64,000
  // bytes): only changed cells, with cursor moves and colour changes as needed.
  void update(const BYTE* frame, std::string& out);

 private:
  void compose(const BYTE* frame);
  void place(int row, int column, std::string_view text, Ink fg, Ink bg);
  void colours(const TerminalCell& cell, std::string& out);

  bool colours256_;
  TerminalLayout layout_;
  std::string status_;
  std::vector<TerminalCell> shown_;
  std::vector<TerminalCell> wanted_;
  bool clear_ = true;
  Ink fg_ = Ink::Default;
  Ink bg_ = Ink::Default;
};

}  // namespace platform
