// The cell screen: cursor movement, wrap, scroll, glyph drawing and the segment bound.
#include "common/cellscreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"

using namespace common;

namespace {

// The font, video memory, hooks and cursor are globals, so SetUp puts each back before a test. The
// simulated machine is a member and therefore exists before SetUp runs.
class CellScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto font = testsupport::testFont();
    std::memcpy(FONTDATA, font.data(), sizeof FONTDATA);
    // FONTDATA was overwritten directly, without LOADFONT, so the generation is raised here to
    // have glyph images made from the new font.
    ++FONTGENERATION;
    std::memset(VIDEOMEMORY, 0, VIDEOSEGMENTBYTES);
    OUTCHARHOOKS = {};
    WHEREX = 1;
    WHEREY = 1;
  }
  // Compares all 48 pixels of a cell, background included: ink must be 7 and the rest 0. Columns
  // and rows count from 1, so column 2, row 3 starts at offset 6 + 320 * 16 = 5126.
  bool cellShows(int column, int row, int code) const {
    for (int k = 0; k < 6; ++k) {
      for (int b = 0; b < 8; ++b) {
        BYTE want = testsupport::testFontPixel(code, k, b) ? 7 : 0;
        if (VIDEOMEMORY[6 * (column - 1) + k + 320 * (8 * (row - 1) + b)] != want) return false;
      }
    }
    return true;
  }
  void moveTo(WORD column, WORD row) {
    WHEREX = column;
    WHEREY = row;
  }

  platform::SimMachine sim;
};

struct MoveCase {
  const char* name;
  WORD column, row;
  std::string text;
  WORD toColumn, toRow;
};

class CursorTest : public CellScreenTest, public ::testing::WithParamInterface<MoveCase> {};

// Only the cursor is checked here; the pixels are left to the other tests.
TEST_P(CursorTest, MovesTheCursor) {
  const MoveCase& c = GetParam();
  moveTo(c.column, c.row);
  OUTSTRING(c.text);
  EXPECT_EQ(WHEREX, c.toColumn);
  EXPECT_EQ(WHEREY, c.toRow);
}

// The grid has 53 columns and 24 rows. The wrap comes as soon as column 53 is filled, without
// waiting for another character, and on row 24 the row number stays because the screen scrolls
// instead.
INSTANTIATE_TEST_SUITE_P(Moves, CursorTest,
                         ::testing::Values(MoveCase{"LineFeedKeepsColumn", 7, 3, "\n", 7, 4},
                                           MoveCase{"ReturnKeepsRow", 7, 3, "\r", 1, 3},
                                           MoveCase{"ReturnLineFeed", 7, 3, "\r\n", 1, 4},
                                           MoveCase{"GlyphAdvances", 1, 1, "A", 2, 1},
                                           MoveCase{"WrapAfter53", 1, 1, std::string(53, 'x'), 1,
                                                    2},
                                           MoveCase{"LineFeedOnRow24Stays", 9, 24, "\n", 9, 24},
                                           MoveCase{"WrapOnRow24Stays", 53, 24, "x", 1, 24},
                                           MoveCase{"EmptyDoesNothing", 4, 4, "", 4, 4}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CellScreenTest, FiftyFourthCharacterStartsTheNextRow) {
  OUTSTRING(std::string(53, 'a') + "b");
  EXPECT_TRUE(cellShows(53, 1, 'a'));
  EXPECT_TRUE(cellShows(1, 2, 'b'));
}

TEST_F(CellScreenTest, ControlCodesAndHighCodesAreGlyphs) {
  // Codes 10 and 13 are left out because they move the cursor. The list form keeps the leading
  // zero, which a C string would end at.
  std::string codes = {0, 7, 8, 9, 12, 27, '\x80', '\xFF'};
  OUTSTRING(codes);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The cast to BYTE keeps '\x80' and '\xFF' at 128 and 255 where char is signed.
    EXPECT_TRUE(cellShows(static_cast<int>(i) + 1, 1, static_cast<BYTE>(codes[i]))) << i;
  }
}

TEST_F(CellScreenTest, GlyphReplacesGraphicsInItsCell) {
  // Colour 15 fills the cell first, so a glyph that drew only its ink would leave 15 where
  // cellShows wants 0.
  for (int x = 0; x < 6; ++x) {
    for (int y = 0; y < 8; ++y) PUTPIXEL(static_cast<WORD>(x), static_cast<WORD>(y), 15);
  }
  OUTSTRING("M");
  EXPECT_TRUE(cellShows(1, 1, 'M'));
}

// Row 24 becomes blank because the 2560 bytes below the grid move into it, and SetUp zeroed them.
TEST_F(CellScreenTest, ScrollMovesEveryRowUpAndBlanksRow24) {
  moveTo(1, 2);
  OUTSTRING("top");
  moveTo(1, 24);
  OUTSTRING("bottom\n");
  EXPECT_TRUE(cellShows(1, 1, 't'));
  EXPECT_TRUE(cellShows(1, 23, 'b'));
  for (int y = 184; y < 200; ++y) {  // row 24 and the rows below the grid
    for (int x = 0; x < 320; ++x) ASSERT_EQ(VIDEOMEMORY[x + 320 * y], 0) << x << "," << y;
  }
}

TEST_F(CellScreenTest, TextInsideTheGridNeverTouchesTheEdges) {
  std::memset(VIDEOMEMORY, 0x55, VIDEOSEGMENTBYTES);
  // Each pass moves down two rows, one by the wrap after 53 characters and one by the line feed.
  // Of the 80 moves, 23 reach row 24 and the other 57 scroll.
  for (int i = 0; i < 40; ++i) OUTSTRING(std::string(53, '#') + "\r\n");
  // 53 cells of 6 pixels cover x 0 to 317, which leaves columns 318 and 319 untouched by text.
  for (int y = 0; y < 192; ++y) {
    EXPECT_EQ(VIDEOMEMORY[318 + 320 * y], 0x55);
    EXPECT_EQ(VIDEOMEMORY[319 + 320 * y], 0x55);
  }
  for (int i = 192 * 320; i < 65536; ++i) ASSERT_EQ(VIDEOMEMORY[i], 0x55) << i;
}

TEST_F(CellScreenTest, PixelOffsetsWrapInsideTheSegment) {
  // x is not clipped to the line; just the sum x + 320 * y matters, modulo 65536.
  PUTPIXEL(320, 0, 9);  // past the right edge: the start of the next row
  EXPECT_EQ(VIDEOMEMORY[320], 9);
  PUTPIXEL(65535, 1, 4);  // 65535 + 320 wraps to 319
  EXPECT_EQ(VIDEOMEMORY[319], 4);
}

TEST_F(CellScreenTest, FarColumnsDrawInsideTheSegmentAndWrap) {
  // Column 20000 would begin at x = 119994, beyond the whole segment, so the glyph's offsets have
  // to wrap.
  moveTo(20000, 24);
  OUTSTRING("G");  // drawn somewhere in the segment, then the cursor wraps
  EXPECT_EQ(WHEREX, 1);
  EXPECT_EQ(WHEREY, 24);
}

// A program that adds no steps is drawn by a shorter path; it must leave the segment and
// the cursor as the character-by-character path does, wraps, far columns and scrolls
// included.
TEST_F(CellScreenTest, TheUnhookedPathDrawsAsTheStepByStepOne) {
  struct Case {
    WORD column, row;
    std::string text;
  };
  std::string longLine(200, 'x');
  // The codes run from 32 to 231. Drawn twice from column 1, the 400 characters wrap seven times
  // and end at column 30.
  for (int k = 0; k < 200; ++k) longLine[k] = static_cast<char>(32 + k % 224);
  const Case cases[] = {
      {1, 1, "HELLO\r\nWORLD"}, {50, 24, "abcdefgh\r\n\n\nij"},
      {1, 24, longLine},        {53, 24, "\x80\xff\x0a\x0d\x01z"},
      {20000, 24, "Gq\r"},      {3, 23, "\n\n\n\n\r\r k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<BYTE> plain, stepped;
    WORD plainX = 0, plainY = 0;
    // The unhooked run goes first, as its segment and cursor are what the hooked run is compared
    // with.
    for (bool hooked : {false, true}) {
      // The mode set returns the window to the start of its store, so both runs begin alike
      // whatever the previous one scrolled.
      SETVIDEOMODE(MODEGRAPHICS);
      // A patterned background reveals a stray zero that a cleared segment would hide.
      for (unsigned k = 0; k < VIDEOSEGMENTBYTES; ++k) VIDEOMEMORY[k] = static_cast<BYTE>(k * 7);
      OUTCHARHOOKS = {};
      // An empty step is enough to select the character-by-character path without changing what is
      // drawn.
      if (hooked) OUTCHARHOOKS.CHARACTERDONE = [] {};
      moveTo(c.column, c.row);
      OUTSTRING(c.text);
      // The second call starts from the cursor and screen that the first one left, scrolls
      // included.
      OUTSTRING(c.text);
      // The segment is copied because the next mode set clears it and a scroll moves VIDEOMEMORY.
      std::vector<BYTE> segment(VIDEOMEMORY, VIDEOMEMORY + VIDEOSEGMENTBYTES);
      if (hooked) {
        stepped = segment;
        EXPECT_EQ(WHEREX, plainX);
        EXPECT_EQ(WHEREY, plainY);
      } else {
        plain = segment;
        plainX = WHEREX;
        plainY = WHEREY;
      }
    }
    EXPECT_TRUE(plain == stepped);
    OUTCHARHOOKS = {};
  }
}

// The trace is static so that the hooks, lambdas without captures, can reach it.
struct Hooked {
  static inline std::string trace;
};

TEST_F(CellScreenTest, ProgramStepsRunInTheirPlaces) {
  Hooked::trace.clear();
  OUTCHARHOOKS.LINEFEED = [] { Hooked::trace += "L"; };
  OUTCHARHOOKS.CARRIAGERETURN = [] { Hooked::trace += "R"; };
  OUTCHARHOOKS.GLYPH = [](CHAR c) { Hooked::trace += static_cast<char>(c); };
  OUTCHARHOOKS.WRAP = [] { Hooked::trace += "W"; };
  OUTCHARHOOKS.CHARACTERDONE = [] { Hooked::trace += "."; };
  // From column 52, 'a' leaves the cursor on the last column and 'b' fills it, so the wrap step
  // runs before the closing dot of 'b'. The return and the line feed each add their own letter and
  // a dot.
  moveTo(52, 1);
  OUTSTRING("ab\r\n");
  EXPECT_EQ(Hooked::trace, "a.bW.R.L.");
  OUTCHARHOOKS = {};
}

TEST_F(CellScreenTest, TheScrollStepSeesTheTopRowBeforeItGoes) {
  static BYTE leaving[2560];
  static int scrolls;
  // Statics outlive the test body, so the count is cleared for a repeated run in the same process.
  scrolls = 0;
  OUTCHARHOOKS.SCROLLING = [] {
    // The hook runs before the window moves, so VIDEOMEMORY still begins with the old top row: 8
    // lines of 320 bytes. Only the first scroll is saved.
    if (++scrolls == 1) std::memcpy(leaving, VIDEOMEMORY, sizeof leaving);
  };
  OUTSTRING("top");
  moveTo(1, 24);
  OUTSTRING("end\r\n");  // the line feed leaves row 24: one scroll
  EXPECT_EQ(scrolls, 1);
  for (int b = 0; b < 8; ++b) {
    for (int k = 0; k < 6; ++k)
      ASSERT_EQ(leaving[320 * b + k], testsupport::testFontPixel('t', k, b) ? 7 : 0);
  }
  EXPECT_TRUE(cellShows(1, 23, 'e'));
  moveTo(53, 24);
  OUTSTRING("w");  // a wrap on row 24 scrolls too
  EXPECT_EQ(scrolls, 2);
  OUTCHARHOOKS = {};
}

TEST_F(CellScreenTest, FontLoadsFromTheCurrentDirectory) {
  testsupport::ScratchDir dir;
  // No FONT.DAT has been written to the scratch directory yet, so loading must fail.
  EXPECT_FALSE(LOADFONT());
  auto font = testsupport::testFont();
  font.push_back(0xEE);  // longer files are fine
  testsupport::writeFile("FONT.DAT", font);
  // SetUp already put this same font in FONTDATA; clearing it proves that the later match comes
  // from the file.
  std::memset(FONTDATA, 0, sizeof FONTDATA);
  EXPECT_TRUE(LOADFONT());
  // 1536 bytes are 256 characters of 6 bytes each, so the extra byte is not compared.
  EXPECT_EQ(std::memcmp(FONTDATA, font.data(), 1536), 0);
}

}  // namespace

namespace {

// A font loaded anew in the same process is drawn from then on (the glyph images made
// from the old one are made again).
TEST_F(CellScreenTest, AFontLoadedAnewIsDrawnFromThenOn) {
  testsupport::ScratchDir dir;
  auto font = testsupport::testFont();
  testsupport::writeFile("FONT.DAT", font);
  ASSERT_TRUE(LOADFONT());
  OUTSTRING("A");
  EXPECT_TRUE(cellShows(1, 1, 'A'));
  // The six bytes of 'A', at 390 to 395, take the values of 'B', at 396 to 401. The test font
  // behind cellShows is unchanged, so a redrawn 'A' must now match its 'B'.
  for (int k = 0; k < 6; ++k) font[6 * 'A' + k] = font[6 * 'B' + k];
  testsupport::writeFile("FONT.DAT", font);
  // The test does not raise FONTGENERATION itself, so the load alone must make the old glyph
  // images out of date.
  ASSERT_TRUE(LOADFONT());
  moveTo(1, 1);
  OUTSTRING("A");
  EXPECT_TRUE(cellShows(1, 1, 'B'));
}

}  // namespace
