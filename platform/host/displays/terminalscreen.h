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

// How the picture is drawn: half blocks (1 x 2 pixels a cell, one colour each, 320 x 100
// cells), else one terminal character for each of the screen's 53 x 24 character cells
// (the glyph's own character where the cell holds one, else a Braille sketch of it), with
// a row below for the status line where the terminal has one (53 x 25; 80 x 24 shows the
// cells alone); Braille (2 x 4 pixels a cell, 160 x 50 cells) only when asked for.
enum class TerminalCells { TooSmall, Cells, Braille, HalfBlocks };

// A terminal's size in cells.
struct TerminalSize {
  int columns, rows;
};

struct TerminalLayout {
  TerminalCells cells = TerminalCells::TooSmall;
  int columns = 0, rows = 0;          // the terminal
  int left = 0, top = 0;              // the picture's first cell, from 0
  int width = 0, height = 0;          // the picture, in cells
  bool statusCoversPicture = false;   // the last row, for the status line, is a picture row
  bool statusCoversPrintout = false;  // ... and it is the row where the printout arrives
  TerminalSize needed{};              // when too small: the size asked for
};
// The finest way of drawing that fits (half blocks, else cells), or only `only` when that
// is not TooSmall.
TerminalLayout terminalLayout(int columns, int rows, TerminalCells only = TerminalCells::TooSmall);

// The request for a terminal of at least `needed`, in lines that fit one of `columns` x
// `rows` above its status row: the whole sentence with the present size, wrapped, or a
// shorter one where that does not fit.
std::vector<std::string> enlargeRequest(TerminalSize needed, int columns, int rows);

enum class Ink : std::uint8_t { Default, Black, Grey, White };

struct TerminalCell {
  char32_t glyph = U' ';
  Ink fg = Ink::Default;
  Ink bg = Ink::Default;
  char32_t mark = 0;  // a combining mark drawn on the glyph, or 0
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// The picture's cells, row by row (layout width x height): a dot or half block is lit
// where the pixel is not 0; colour 15 is white, any other colour grey. In the cell mode a
// cell holding a glyph of the loaded font in the text colours is that glyph's character,
// grey on black. `ascii`: for a terminal that is not UTF-8, every cell an ASCII stand-in:
// '#' where both halves of what the cell covers are lit, '"' the upper half only, '.'
// the lower half only; a glyph as the ASCII character nearest to it (a control code's
// caret letter dark on grey, as the font draws it), '?' where none is near.
std::vector<TerminalCell> pictureCells(const BYTE* frame, TerminalCells cells, bool ascii = false);

// The ASCII character that stands in for `c` in a terminal that is not UTF-8: itself
// where it is ASCII, a Latin letter without its accent, a look-alike for the
// calculator's symbols (Greek letters, arrows, relations), else '?'.
char asciiStandIn(char32_t c);

class TerminalScreen {
 public:
  // `only`: the one way of drawing to use (TooSmall: the finest that fits). `ascii`:
  // only ASCII is sent (see pictureCells).
  explicit TerminalScreen(bool colours256, TerminalCells only = TerminalCells::TooSmall,
                          bool ascii = false)
      : colours256_(colours256), only_(only), ascii_(ascii) {}

  // A new terminal size; the next update redraws everything. Whatever the size, the
  // screen keeps and compares only the cells it draws.
  void resize(int columns, int rows);
  // The terminal's content is unknown (just entered, or something else wrote to it).
  void forget();
  // The picture moved up by `pixelRows` rows of pixels (a scroll of the cell screen);
  // the next update lets the terminal move what it shows, where that is whole rows.
  void scrolled(int pixelRows) { scrolledRows_ += pixelRows; }
  // The line on the last row (line state, keys, console lines); empty removes it.
  void setStatus(std::string_view line);
  const TerminalLayout& layout() const { return layout_; }

  // Appends the bytes that bring the terminal from what it shows to this frame (64,000
  // bytes): only changed cells, with cursor moves and colour changes as needed.
  void update(const BYTE* frame, std::string& out);

 private:
  // A run of cells on one terminal row that the screen draws; runs don't overlap.
  struct Run {
    int row, column, length;
    std::size_t first;  // its first cell in shown_ and wanted_
  };
  void addRun(int row, int column, int length);
  TerminalCell* cellAt(int row, int column);
  const TerminalCell* cellAt(int row, int column) const;
  // Where a cell of the picture is kept in shown_ and wanted_.
  std::size_t cellIndex(int row, int column) const;
  void compose(const BYTE* frame);
  void scrollTerminal(std::string& out);
  bool rewrite(const Run& run, int from, int to, std::string& out) const;
  void place(int row, int column, std::string_view text, Ink fg, Ink bg);
  void colours(const TerminalCell& cell, std::string& out);

  bool colours256_;
  TerminalCells only_;
  bool ascii_;
  TerminalLayout layout_;
  std::vector<std::string> request_;  // asks for a larger terminal, from row requestTop_
  int requestTop_ = 0;
  std::string status_;
  std::vector<Run> runs_;
  std::vector<TerminalCell> shown_;
  std::vector<TerminalCell> wanted_;
  bool clear_ = true;
  int scrolledRows_ = 0;
  int cursorRow_ = -1, cursorColumn_ = -1;  // where the terminal's cursor is; -1 unknown  // pixel
                                            // rows the picture moved up since the last update
  Ink fg_ = Ink::Default;
  Ink bg_ = Ink::Default;
};

}  // namespace platform
