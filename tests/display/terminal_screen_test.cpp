// The terminal display's drawing: layout per terminal size, the cells for the picture,
// and the bytes of each update, checked through a virtual terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "common/cellscreen.h"
#include "common/glyphs.h"
#include "platform/host/displays/cellglyphs.h"
#include "platform/host/displays/terminalscreen.h"
#include "vt.h"

using namespace common;

namespace {

using displaytest::expectedCells;
using displaytest::VirtualTerminal;
using platform::Ink;
using platform::TerminalCell;
using platform::TerminalCells;
using platform::TerminalScreen;

// One byte per pixel, row after row, 320 to a row: pixel (14, 12) is byte 12 * 320 + 14 = 3854.
// The 320 x 200 picture fills the first 64,000 of the 65,536 bytes. set() checks no bounds, so
// callers must keep x below 320 and y below 200; a larger x would land in the next row.
struct Frame {
  std::vector<BYTE> pixels = std::vector<BYTE>(65536, 0);
  void set(int x, int y, BYTE colour) { pixels[y * 320 + x] = colour; }
  const BYTE* data() const { return pixels.data(); }
};

// The expected places keep one row free for the status line and halve what remains, rounding down.
// With 80 x 30, left is (80 - 53) / 2 = 13 and top is (30 - 1 - 24) / 2 = 2. When the rows just
// equal the picture's height, as with 24 or 100, no row is free, so top is 0 and the status covers
// the picture's last row.
TEST(TerminalLayout, ChoosesCellsAndPlaceForTheSize) {
  struct Case {
    int columns, rows;
    TerminalCells cells;
    int left, top;
    bool statusCovers;
  };
  const Case cases[] = {
      {52, 30, TerminalCells::TooSmall, 0, 0, false},
      {60, 23, TerminalCells::TooSmall, 0, 0, false},
      {53, 24, TerminalCells::Cells, 0, 0, true},
      {80, 24, TerminalCells::Cells, 13, 0, true},
      {53, 25, TerminalCells::Cells, 0, 0, false},
      {80, 30, TerminalCells::Cells, 13, 2, false},
      {159, 50, TerminalCells::Cells, 53, 12, false},
      {160, 49, TerminalCells::Cells, 53, 12, false},
      // Braille only when asked for: cells up to where half blocks fit.
      {160, 50, TerminalCells::Cells, 53, 12, false},
      {160, 51, TerminalCells::Cells, 53, 13, false},
      {201, 62, TerminalCells::Cells, 74, 18, false},
      {319, 200, TerminalCells::Cells, 133, 87, false},
      {320, 99, TerminalCells::Cells, 133, 37, false},
      {320, 100, TerminalCells::HalfBlocks, 0, 0, true},
      {400, 121, TerminalCells::HalfBlocks, 40, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    auto layout = platform::terminalLayout(c.columns, c.rows);
    EXPECT_EQ(layout.cells, c.cells);
    // A layout that is too small has no picture to place, so the zeros in those table rows are
    // fillers and are not compared.
    if (c.cells == TerminalCells::TooSmall) continue;
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.top, c.top);
    EXPECT_EQ(layout.statusCoversPicture, c.statusCovers);
  }
}

TEST(PictureCells, BrailleDotsFollowThePixels) {
  // The pixel's place in its 2 x 4 cell and the Braille dot bit it lights.
  struct Case {
    int x, y;
    unsigned bit;
  };
  // The bits follow Braille's dot numbering, not the reading order: three down the left column,
  // three down the right, then the fourth row's two dots as 0x40 and 0x80.
  const Case cases[] = {{0, 0, 0x01}, {0, 1, 0x02}, {0, 2, 0x04}, {1, 0, 0x08},
                        {1, 1, 0x10}, {1, 2, 0x20}, {0, 3, 0x40}, {1, 3, 0x80}};
  for (const Case& c : cases) {
    Frame f;
    f.set(c.x + 2 * 7, c.y + 4 * 3, 7);  // in cell (7, 3)
    auto cells = platform::pictureCells(f.data(), TerminalCells::Braille);
    ASSERT_EQ(cells.size(), 160u * 50u);
    EXPECT_EQ(cells[3 * 160 + 7],
              (TerminalCell{static_cast<char32_t>(0x2800 + c.bit), Ink::Grey, Ink::Black}))
        << c.x << "," << c.y;
    // A cell with no lit pixel must be a plain space, not the empty Braille pattern U+2800.
    EXPECT_EQ(cells[3 * 160 + 6].glyph, U' ');
  }
  Frame all;
  // These eight pixels are the whole of the last cell, (159, 49), so all the dot bits are set:
  // 0x2800 + 0xFF is U+28FF.
  for (int x = 0; x < 2; ++x) {
    for (int y = 0; y < 4; ++y) all.set(318 + x, 196 + y, 7);
  }
  all.set(319, 199, 15);  // one white pixel makes the cell white
  EXPECT_EQ(platform::pictureCells(all.data(), TerminalCells::Braille).back(),
            (TerminalCell{U'\u28FF', Ink::White, Ink::Black}));
}

TEST(PictureCells, HalfBlocksShowEachPixelsColour) {
  struct Case {
    BYTE top, bottom;
    TerminalCell cell;
  };
  // One cell shows two pixels, the upper and the lower, through its foreground and background
  // inks. Two lit pixels of different colours need both inks, so 15 over 7 is an upper half block
  // in white on grey; two of the same colour become a full block on black.
  const Case cases[] = {
      {0, 0, {U' ', Ink::Black, Ink::Black}},
      {7, 0, {U'\u2580', Ink::Grey, Ink::Black}},
      {0, 15, {U'\u2584', Ink::White, Ink::Black}},
      {15, 15, {U'\u2588', Ink::White, Ink::Black}},
      {15, 7, {U'\u2580', Ink::White, Ink::Grey}},
      {3, 7, {U'\u2588', Ink::Grey, Ink::Black}},  // any colour but 15 is grey
  };
  for (const Case& c : cases) {
    Frame f;
    f.set(319, 198, c.top);
    f.set(319, 199, c.bottom);
    auto cells = platform::pictureCells(f.data(), TerminalCells::HalfBlocks);
    ASSERT_EQ(cells.size(), 320u * 100u);
    EXPECT_EQ(cells.back(), c.cell) << int(c.top) << "/" << int(c.bottom);
  }
}

// A terminal that is not UTF-8: each cell '#' (both halves of what it covers lit), '"' (the
// upper half) or '.' (the lower), in each way of drawing.
TEST(PictureCells, AsciiStandsInForBlocksAndDots) {
  struct Case {
    TerminalCells cells;
    int width, height;  // pixels a cell
    int columns, rows;  // cells
  };
  const Case cases[] = {{TerminalCells::HalfBlocks, 1, 2, 320, 100},
                        {TerminalCells::Braille, 2, 4, 160, 50},
                        {TerminalCells::Cells, 6, 8, 53, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cells));
    // The last cell's top left pixel, and its bottom right one.
    int x = (c.columns - 1) * c.width, top = (c.rows - 1) * c.height;
    int right = x + c.width - 1, bottom = top + c.height - 1;
    struct Lit {
      bool upper, lower;
      BYTE colour;
      TerminalCell cell;
    } lits[] = {{false, false, 7, {U' ', Ink::Black, Ink::Black}},
                {true, false, 7, {U'"', Ink::Grey, Ink::Black}},
                {false, true, 15, {U'.', Ink::White, Ink::Black}},
                {true, true, 7, {U'#', Ink::Grey, Ink::Black}}};
    for (const Lit& lit : lits) {
      Frame f;
      if (lit.upper) f.set(x, top, lit.colour);
      if (lit.lower) f.set(right, bottom, lit.colour);
      auto cells = platform::pictureCells(f.data(), c.cells, true);
      ASSERT_EQ(cells.size(), static_cast<std::size_t>(c.columns * c.rows));
      EXPECT_EQ(cells.back(), lit.cell) << lit.upper << lit.lower;
    }
  }
}

// Drawing as the programs do: glyph-sized blocks, single pixels, the scroll by one text row.
void scribble(Frame& f, std::mt19937& random, TerminalScreen* screen = nullptr) {
  // Half of the steps draw a block, a quarter set one pixel and a quarter scroll. The blocks lie
  // on the 6 x 8 grid and reach only x = 317 (53 * 6 = 318), so columns 318 and 319 change only
  // through the single pixels.
  switch (random() % 4) {
    case 0:
    case 1: {
      int cx = random() % 53, cy = random() % 24;
      BYTE colour = random() % 3 == 0 ? 15 : 7;
      for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 8; ++y) f.set(cx * 6 + x, cy * 8 + y, random() % 2 ? colour : 0);
      }
      break;
    }
    case 2:
      f.set(random() % 320, random() % 200, random() % 2 ? 15 : 0);
      break;
    default:
      // The cell screen's scroll: pixel rows 8..199 move to 0..191, 192..199 stay.
      std::memmove(f.pixels.data(), f.pixels.data() + 8 * 320, 192 * 320);
      // The shift is given in pixel rows and reported once the pixels have moved, before the next
      // update. Eight pixel rows are one row of character cells, two of Braille or four of half
      // blocks, so each way of drawing scrolls by whole terminal rows.
      if (screen) screen->scrolled(8);
      break;
  }
}

struct SizeCase {
  int columns, rows;
  bool colours256;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizeCase. Without it a failing parameter is printed as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.columns << "x" << c.rows; }

class TerminalScreenSizes : public testing::TestWithParam<SizeCase> {};

// The virtual terminal lives through all 200 steps and gets only what each update sends, so a
// changed cell that an update leaves out stays wrong there and is caught at that step. The fixed
// seed makes a failing step repeatable.
TEST_P(TerminalScreenSizes, UpdatesShowWhatTheFrameHolds) {
  const SizeCase c = GetParam();
  TerminalScreen screen(c.colours256);
  screen.resize(c.columns, c.rows);
  VirtualTerminal vt(c.columns, c.rows);
  Frame f;
  std::mt19937 random(1234);
  std::string out;
  for (int step = 0; step < 200; ++step) {
    scribble(f, random, &screen);
    out.clear();
    screen.update(f.data(), out);
    vt.apply(out);
    ASSERT_EQ(vt.cells(), expectedCells(f.data(), screen.layout())) << "step " << step;
  }
  EXPECT_GT(vt.scrolls, 0) << "the terminal's own scrolling was used";
}

// Three updates in a row: the first brings the terminal up to date, the second has an unchanged
// frame and must send nothing at all, the third has one new pixel.
TEST_P(TerminalScreenSizes, RedrawsOnlyChangedCells) {
  const SizeCase c = GetParam();
  TerminalScreen screen(c.colours256);
  screen.resize(c.columns, c.rows);
  VirtualTerminal vt(c.columns, c.rows);
  Frame f;
  f.set(100, 100, 7);
  std::string out;
  screen.update(f.data(), out);
  vt.apply(out);

  out.clear();
  screen.update(f.data(), out);
  EXPECT_EQ(out, "") << "nothing changed";

  // This pixel lies in a different cell from (100, 100) in each way of drawing, and one pixel
  // touches one cell only, so a single glyph must do. The limit of 40 bytes leaves room for moving
  // the cursor and setting colours, but not for a redraw.
  f.set(200, 150, 15);
  out.clear();
  screen.update(f.data(), out);
  vt.apply(out);
  EXPECT_EQ(vt.glyphsWritten, 1);
  EXPECT_LT(out.size(), 40u);
  EXPECT_EQ(vt.cells(), expectedCells(f.data(), screen.layout()));
}

// By the layout table above, the first four sizes draw character cells and the last two half
// blocks. 80 x 24 and 320 x 100 are the tight ones, where no row is left over for the status.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalScreenSizes,
                         testing::Values(SizeCase{80, 24, true}, SizeCase{60, 30, false},
                                         SizeCase{160, 50, true}, SizeCase{171, 57, false},
                                         SizeCase{320, 100, false}, SizeCase{333, 104, true}),
                         [](const testing::TestParamInfo<SizeCase>& p) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, and they must be unique; the results read like
                           // 80x24_256colours.
                           return std::to_string(p.param.columns) + "x" +
                                  std::to_string(p.param.rows) +
                                  (p.param.colours256 ? "_256colours" : "_16colours");
                         });

TEST(TerminalScreen, ResizeRedrawsEverythingForTheNewSize) {
  TerminalScreen screen(true);
  screen.resize(160, 50);
  Frame f;
  for (int x = 0; x < 320; ++x) f.set(x, x % 200, 15);
  std::string out;
  screen.update(f.data(), out);

  // The new size also changes the way of drawing, from character cells to half blocks. The frame
  // stays the same, so comparing pixels alone would find nothing to send; the resize itself must
  // make the next update complete.
  screen.resize(330, 110);
  VirtualTerminal vt(330, 110);  // a fresh terminal: whatever the old one held is gone
  out.clear();
  screen.update(f.data(), out);
  vt.apply(out);
  EXPECT_EQ(screen.layout().cells, TerminalCells::HalfBlocks);
  EXPECT_EQ(vt.cells(), expectedCells(f.data(), screen.layout()));
}

TEST(TerminalLayout, OneWayOfDrawingWhenForced) {
  struct Case {
    int columns, rows;
    TerminalCells only, cells;
    int neededColumns, neededRows;
  };
  // `only` forces one way of drawing, with no fallback: half blocks on 200 x 60 are too small
  // although character cells would fit. TooSmall as `only` forces nothing, and the size then asked
  // for is the smallest of all, 53 x 24. The needed sizes are compared only where the result is
  // TooSmall.
  const Case cases[] = {
      {400, 121, TerminalCells::Braille, TerminalCells::Braille, 160, 50},
      {400, 121, TerminalCells::Cells, TerminalCells::Cells, 53, 24},
      {200, 60, TerminalCells::HalfBlocks, TerminalCells::TooSmall, 320, 100},
      {80, 24, TerminalCells::Braille, TerminalCells::TooSmall, 160, 50},
      {40, 20, TerminalCells::TooSmall, TerminalCells::TooSmall, 53, 24},
  };
  for (const Case& c : cases) {
    auto layout = platform::terminalLayout(c.columns, c.rows, c.only);
    EXPECT_EQ(layout.cells, c.cells) << c.columns << "x" << c.rows;
    if (c.cells == TerminalCells::TooSmall) {
      EXPECT_EQ(layout.needed.columns, c.neededColumns);
      EXPECT_EQ(layout.needed.rows, c.neededRows);
    }
  }
}

TEST(TerminalScreen, TooSmallTerminalAsksToBeEnlarged) {
  // The request, wrapped and centred above the status row, whatever the terminal's size.
  struct Case {
    TerminalCells only;
    int columns, rows;
    std::vector<std::u32string> lines;  // from row `top`, each centred
    int top;
  };
  // The long text has 63 characters at 70 columns and fits on one line; at 52 it breaks before the
  // bracket. Narrower terminals get a shorter text, then the bare size, and at 3 columns that is
  // cut off. The top row is (rows - 1 - lines) / 2, never below 0: for 20 rows and two lines, 17 /
  // 2 = 8.
  const Case cases[] = {
      {TerminalCells::TooSmall,
       70,
       20,
       {U"Please enlarge the terminal to at least 53 x 24 (it is 70 x 20)"},
       9},
      {TerminalCells::TooSmall,
       52,
       20,
       {U"Please enlarge the terminal to at least 53 x 24", U"(it is 52 x 20)"},
       8},
      {TerminalCells::HalfBlocks,
       52,
       20,
       {U"Please enlarge the terminal to at least 320 x 100", U"(it is 52 x 20)"},
       8},
      {TerminalCells::TooSmall,
       40,
       20,
       {U"Please enlarge the terminal to at least", U"53 x 24 (it is 40 x 20)"},
       8},
      {TerminalCells::TooSmall, 12, 4, {U"Enlarge to", U"53 x 24"}, 0},
      {TerminalCells::TooSmall, 8, 2, {U"53 x 24"}, 0},
      {TerminalCells::TooSmall, 3, 1, {U"53x"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    TerminalScreen screen(false, c.only);
    screen.resize(c.columns, c.rows);
    VirtualTerminal vt(c.columns, c.rows);
    Frame f;
    // A lit pixel in the corner, so that the frame is not blank: the rows compared below hold the
    // request and spaces, and nothing of the picture.
    f.set(0, 0, 15);
    std::string out;
    screen.update(f.data(), out);
    vt.apply(out);
    for (int row = 0; row < c.rows; ++row) {
      std::u32string want(static_cast<std::size_t>(c.columns), U' ');
      // Rows before `top` or after the last line of the request give an index outside `lines` and
      // are expected blank.
      int i = row - c.top;
      if (i >= 0 && i < static_cast<int>(c.lines.size())) {
        const std::u32string& line = c.lines[static_cast<std::size_t>(i)];
        want.replace((want.size() - line.size()) / 2, line.size(), line);
      }
      EXPECT_EQ(vt.rowText(row), want) << row;
    }
  }
}

TEST(TerminalScreen, AHugeTerminalCostsNoMoreThanTheLargestPicture) {
  // Only the picture and the status line are kept and compared: a frame drawn on a
  // terminal of 65,535 x 65,535 sends about what it does on one just large enough.
  Frame f;
  for (int x = 0; x < 320; ++x) f.set(x, x % 200, 15);
  std::size_t sizes[2];
  int i = 0;
  for (int size : {330, 65535}) {
    TerminalScreen screen(true);
    screen.resize(size, size);
    screen.setStatus("COM1 /dev/pts/3 2400 8N1 | ALT-S setup, ALT-X quit");
    std::string out;
    screen.update(f.data(), out);
    EXPECT_EQ(screen.layout().cells, TerminalCells::HalfBlocks);
    sizes[i++] = out.size();
    out.clear();
    screen.update(f.data(), out);
    EXPECT_EQ(out, "");
  }
  // The number of cells sent is the same, but cursor positions take more digits: the picture
  // starts at column offset (330 - 320) / 2 = 5 on the one and 32607 on the other. Twice the size
  // allows for that, while a cost growing with the terminal's area would far exceed it.
  EXPECT_LT(sizes[1], sizes[0] * 2);
}

// The shipped font, loaded as the programs load it.
class CellMode : public testing::Test {
 protected:
  // FONTDATA is global, so each test fills it anew, and the generation goes up after the bytes
  // have changed. The lookup functions must be registered before a test draws or searches cells. A
  // failed ASSERT here keeps the test body from running.
  void SetUp() override {
    FILE* file = std::fopen(FONT_DAT_PATH, "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fread(FONTDATA, 1, sizeof FONTDATA, file), sizeof FONTDATA);
    ++FONTGENERATION;
    platform::cellglyphs::use({INDEXGLYPHS, GLYPHOFCELL, GLYPHCODEPOINTS});
    std::fclose(file);
  }
  // Draws glyph `code` into character cell (cx, cy) as the cell screen does.
  static void glyph(Frame& f, int cx, int cy, BYTE code) {
    // Each glyph is six column bytes, with bit 0 at the top. Dark pixels are written too, so a
    // glyph fully replaces what its cell held.
    for (int k = 0; k < 6; ++k) {
      for (int b = 0; b < 8; ++b) f.set(cx * 6 + k, cy * 8 + b, FONTDATA[code][k] >> b & 1 ? 7 : 0);
    }
  }
};

TEST_F(CellMode, EveryGlyphIsFoundByItsPattern) {
  Frame f;
  platform::cellglyphs::index();
  for (int code = 0; code < 256; ++code) {
    // Codes are laid out 53 to a row, so code 255 lands in cell (43, 4), at pixel (258, 32), and
    // no two glyphs share a cell.
    glyph(f, code % 53, code / 53, static_cast<BYTE>(code));
    int found = platform::cellglyphs::codeOfCell(f.data(), code % 53 * 6, code / 53 * 8);
    ASSERT_GE(found, 0) << code;
    // Look-alikes (the two blanks) name the lower code.
    EXPECT_EQ(std::memcmp(FONTDATA[found], FONTDATA[code], 6), 0) << code;
    EXPECT_LE(found, code);
    if (found != code) {
      EXPECT_EQ(code, 160) << "only the no-break space looks like another glyph";
    }
  }
}

TEST_F(CellMode, GlyphsShowTheirCharactersAndGraphicsABrailleSketch) {
  Frame f;
  const BYTE text[] = {'H', 'e', 'l', 'l', 'o', ' ', 135, 129, 27};  // "Hello ", pi, x-bar, ESC
  for (int i = 0; i < 9; ++i) glyph(f, i, 23, text[i]);
  for (int x = 0; x < 6; ++x) {  // cell (0, 2): a graphics column of white, top half
    for (int y = 0; y < 4; ++y) f.set(x, 16 + y, 15);
  }
  glyph(f, 1, 2, 'A');
  f.set(6 + 5, 16 + 7, 15);  // cell (1, 2): an 'A' with one graphics pixel over it
  TerminalScreen screen(true);
  screen.resize(80, 24);
  VirtualTerminal vt(80, 24);
  std::string out;
  screen.update(f.data(), out);
  vt.apply(out);
  ASSERT_EQ(screen.layout().cells, TerminalCells::Cells);
  EXPECT_EQ(vt.cells(), expectedCells(f.data(), screen.layout()));
  // The picture is centred, so its column 0 is terminal column 13. The ten columns read below are
  // the nine glyphs and one blank; x-bar takes a single column, its macron being kept apart as the
  // cell's mark.
  int left = screen.layout().left;
  EXPECT_EQ(vt.rowText(23).substr(left, 10), U"Hello πx␛ ");
  EXPECT_EQ(vt.at(left + 7, 23).mark, U'̄');
  EXPECT_EQ(vt.at(left, 23).fg, Ink::Grey);
  EXPECT_EQ(vt.at(left, 23).bg, Ink::Black);
  // Each Braille dot stands for 3 x 2 pixels: the top two rows of dots are lit.
  EXPECT_EQ(vt.at(left, 2), (TerminalCell{U'⠛', Ink::White, Ink::Black}));
  EXPECT_EQ(vt.at(left + 1, 2).fg, Ink::White);
  EXPECT_TRUE(vt.at(left + 1, 2).glyph >= 0x2800 && vt.at(left + 1, 2).glyph <= 0x28FF);
  // The pixel is at (5, 7) within its cell, so it falls in dot column 5 / 3 = 1 and dot row 7 / 2
  // = 3, whose bit is 0x80.
  EXPECT_EQ(vt.at(left + 1, 2).glyph & 0x80, 0x80u) << "the graphics pixel's dot";
}

// In a terminal that is not UTF-8 a glyph is its ASCII stand-in, a control code its caret
// letter dark on grey, graphics '#', '"' and '.'; nothing sent is beyond ASCII, in any way
// of drawing.
TEST_F(CellMode, AnAsciiTerminalGetsOnlyAscii) {
  Frame f;
  const BYTE text[] = {'Y', '=', 183, 'p', 135,
                       129, 27,  233, 141, 248};  // .p pi x-bar ESC e-acute -> o-slash
  for (int i = 0; i < 10; ++i) glyph(f, i, 23, text[i]);
  for (int x = 0; x < 6; ++x) {  // cell (0, 2): a graphics column of white, top half
    for (int y = 0; y < 4; ++y) f.set(x, 16 + y, 15);
  }
  TerminalScreen screen(true, TerminalCells::TooSmall, true);
  screen.resize(80, 24);
  VirtualTerminal vt(80, 24);
  std::string out;
  screen.update(f.data(), out);
  vt.apply(out);
  ASSERT_EQ(screen.layout().cells, TerminalCells::Cells);
  int left = screen.layout().left;
  EXPECT_EQ(vt.rowText(23).substr(left, 10), U"Y=.ppx[e>o");
  EXPECT_EQ(vt.at(left + 6, 23), (TerminalCell{U'[', Ink::Black, Ink::Grey}));
  EXPECT_EQ(vt.at(left + 5, 23).mark, 0u);
  EXPECT_EQ(vt.at(left, 2), (TerminalCell{U'"', Ink::White, Ink::Black}));
  for (auto [columns, rows] : {std::pair{80, 24}, {161, 51}, {321, 101}, {20, 10}}) {
    TerminalScreen any(true, columns == 161 ? TerminalCells::Braille : TerminalCells::TooSmall,
                       true);
    any.resize(columns, rows);
    any.setStatus("COM1 | ALT-X quit");
    std::mt19937 random(7);
    std::string sent;
    for (int i = 0; i < 200; ++i) {
      scribble(f, random, &any);
      any.update(f.data(), sent);
    }
    for (char c : sent) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << columns << "x" << rows;
  }
}

TEST(AsciiStandIn, EveryGlyphHasOneAndTheCommonOnesAreNear) {
  const std::pair<char32_t, char> cases[] = {
      {U'A', 'A'},      {U'~', '~'},      {U'\u00B7', '.'}, {U'\u03C0', 'p'}, {U'\u00E9', 'e'},
      {U'\u00C7', 'C'}, {U'\u00D7', 'x'}, {U'\u00F7', '/'}, {U'\u2192', '>'}, {U'\u2264', '<'},
      {U'\u221A', 'v'}, {U'\u03A3', 'E'}, {U'\u00B0', 'o'}, {U'\u2603', '?'}};
  for (auto [c, ascii] : cases)
    EXPECT_EQ(platform::asciiStandIn(c), ascii) << static_cast<unsigned>(c);
  for (int code = 0; code < 256; ++code) {
    char c = platform::asciiStandIn(GLYPHCODEPOINTS[code][0]);
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
  }
}

// A printout arriving: lines of text, the screen scrolling under them as the cell screen
// scrolls. Bytes sent to the terminal per byte received, with an update after every
// character (the display updates less often, which only lowers the figure).
TEST_F(CellMode, ArrivingTextCostsFewTerminalBytesPerByte) {
  struct Case {
    int columns, rows;
    TerminalCells cells;
    double most;
  };
  // The limits grow with the number of terminal cells one 6 x 8 glyph covers: 1 as a character
  // cell, 3 x 2 = 6 in Braille, 6 x 4 = 24 in half blocks. Braille has to be forced, since the
  // layout does not choose it by itself.
  const Case cases[] = {{80, 24, TerminalCells::Cells, 10},
                        {53, 25, TerminalCells::Cells, 10},
                        {161, 51, TerminalCells::Braille, 40},
                        {321, 101, TerminalCells::HalfBlocks, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    Frame f;
    TerminalScreen screen(true, c.cells);
    screen.resize(c.columns, c.rows);
    ASSERT_EQ(screen.layout().cells, c.cells);
    VirtualTerminal vt(c.columns, c.rows);
    std::string out;
    // The first, complete drawing is applied but not counted; only the cost of the arriving text
    // is measured.
    screen.update(f.data(), out);
    vt.apply(out);
    std::size_t sent = 0, received = 0;
    int x = 0, y = 23;
    std::mt19937 random(5);
    for (int line = 0; line < 60; ++line) {
      // Lengths run from 20 to 52, so x stays within the 53 columns and no line needs wrapping.
      int length = 20 + static_cast<int>(random() % 33);
      for (int i = 0; i < length; ++i) {
        glyph(f, x++, y, static_cast<BYTE>('!' + random() % 94));
        ++received;
        out.clear();
        screen.update(f.data(), out);
        vt.apply(out);
        sent += out.size();
      }
      // CR LF at the last row: the screen scrolls.
      received += 2;
      x = 0;
      // Text row 23 is pixel rows 184..191. The move fills it from rows 192..199, which are never
      // drawn on here, so the next line starts on a blank row.
      std::memmove(f.pixels.data(), f.pixels.data() + 8 * 320, 192 * 320);
      screen.scrolled(8);
      out.clear();
      screen.update(f.data(), out);
      vt.apply(out);
      sent += out.size();
    }
    EXPECT_EQ(vt.cells(), expectedCells(f.data(), screen.layout()));
    double perByte = static_cast<double>(sent) / static_cast<double>(received);
    EXPECT_LE(perByte, c.most) << sent << " bytes for " << received;
    RecordProperty("bytes_per_byte_" + std::to_string(c.columns), std::to_string(perByte));
  }
}

TEST_F(CellMode, AReceivedByteCostsAFewBytesOnTheTerminal) {
  Frame f;
  TerminalScreen screen(true);
  screen.resize(80, 24);
  std::string out;
  screen.update(f.data(), out);
  std::size_t total = 0;
  for (int i = 0; i < 53; ++i) {
    glyph(f, i, 23, static_cast<BYTE>('a' + i % 26));
    out.clear();
    screen.update(f.data(), out);
    total += out.size();
  }
  // The limit is on the sum, 530 bytes for 53 letters, so one letter may cost more than ten, such
  // as the first, which needs the cursor moved to it.
  EXPECT_LE(total, 53u * 10u);
}

TEST(TerminalScreen, StatusLineShowsAndGivesTheRowBack) {
  for (int rows : {50, 51}) {
    SCOPED_TRACE(rows);
    TerminalScreen screen(true);
    screen.resize(160, rows);
    VirtualTerminal vt(160, rows);
    Frame f;
    for (int x = 0; x < 320; ++x) f.set(x, 199, 7);  // the picture's last row is lit
    std::string out;
    screen.update(f.data(), out);
    vt.apply(out);

    // A new status reaches the terminal with the next update, even though the frame has not
    // changed. The text gets a space on either side, so its 16 characters fill 18 columns.
    screen.setStatus("COM1: /dev/pts/7");
    out.clear();
    screen.update(f.data(), out);
    vt.apply(out);
    EXPECT_EQ(vt.rowText(rows - 1).substr(0, 18), U" COM1: /dev/pts/7 ");
    EXPECT_EQ(vt.at(1, rows - 1).bg, Ink::Grey);

    screen.setStatus("");
    out.clear();
    screen.update(f.data(), out);
    vt.apply(out);
    EXPECT_EQ(vt.cells(), expectedCells(f.data(), screen.layout()));
  }
}

}  // namespace
