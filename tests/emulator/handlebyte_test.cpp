// Each received byte's log form, its drawing, and graphics blocks.
#include "emulator_fixture.h"

using namespace common;

namespace {

// The sample covers each kind of log form: 0x41 stays A, 0x8D becomes \->, 0x0C becomes the octal
// code \014, and 0x0D and 0x0A pass raw. The block 1B 03 is logged as the raw escape, then
// (Gfx)03, then its three data bytes as hex pairs.
TEST_F(EmulatorTest, ExampleStreamGivesTheExampleLog) {
  send(std::vector<BYTE>{0x41, 0x8D, 0x0C, 0x1B, 0x03, 0x01, 0x80, 0xFF, 0x0D, 0x0A});
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log(), (std::vector<BYTE>{0x41, 0x5C, 0x2D, 0x3E, 0x5C, 0x30, 0x31, 0x34,
                                      0x1B, 0x28, 0x47, 0x66, 0x78, 0x29, 0x30, 0x33,
                                      0x30, 0x31, 0x38, 0x30, 0x46, 0x46, 0x0D, 0x0A}));
}

TEST_F(EmulatorTest, EveryByteHasItsLogForm) {
  std::vector<BYTE> all;
  for (int b = 0; b < 256; ++b) {
    // Byte 27 is left out because it would open a graphics block: 28 would become its count, and
    // the next 28 bytes would be logged as hex instead of in their own forms.
    if (b != 27) all.push_back(static_cast<BYTE>(b));
  }
  send(all);
  altX();
  EXPECT_EQ(run(), 0);
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    if (b == 27) continue;
    if (b == 10 || b == 13) {
      expected += static_cast<char>(b);
    } else {
      expected += testsupport::logForm(b);
    }
  }
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), expected);
  // The rules the viewer relies on: only 10, 13, 27 and 32..126 raw; 26 as a code.
  for (BYTE b : log()) EXPECT_TRUE(b == 10 || b == 13 || (b >= 32 && b <= 126)) << int(b);
  // Decimal 26 is octal 032.
  EXPECT_NE(expected.find("\\032"), std::string::npos);
}

TEST_F(EmulatorTest, TextBytesAreDrawnAsGlyphs) {
  // After the banner the cursor stands at column 1, row 4.
  send(std::vector<BYTE>{'A', 0x0C, 0xF7, 0x00, 0x0D, 0x0A, 'B'});
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(cellShows(1, 4, 'A'));
  EXPECT_TRUE(cellShows(2, 4, 0x0C));
  EXPECT_TRUE(cellShows(3, 4, 0xF7));
  EXPECT_TRUE(cellShows(4, 4, 0x00));
  EXPECT_TRUE(cellShows(1, 5, 'B'));
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "A\\014\\:-\\000\r\nB");
}

// A typed \-> therefore reads in the log exactly like the form of byte 0x8D.
TEST_F(EmulatorTest, BackslashIsLoggedAsItself) {
  send("\\ab\\->");
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "\\ab\\->");
}

TEST_F(EmulatorTest, GraphicsBlockSetsPixelColumnsAndMovesOneCell) {
  send(std::vector<BYTE>{0x1B, 0x03, 0x01, 0x80, 0xFF, 'X'});
  altX();
  EXPECT_EQ(run(), 0);
  const int y0 = 24;  // row 4
  for (int x = 0; x < 6; ++x) {
    for (int b = 0; b < 8; ++b) {
      // Bit 0 of a data byte is the top pixel of its column and bit 7 the bottom one: 0x01 lights
      // only the top of column 0, 0x80 only the bottom of column 1, 0xFF all of column 2. Block
      // pixels have colour 15, glyph pixels 7.
      bool set = (x == 0 && b == 0) || (x == 1 && b == 7) || x == 2;
      EXPECT_EQ(pixel(x, y0 + b), set ? 15 : 0) << x << "," << b;
    }
  }
  EXPECT_TRUE(cellShows(2, 4, 'X'));
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "\x1b(Gfx)030180FFX");
}

// The advance is count / 6 + 1 cells, so 5 gives 1, while 6 gives 2 although its data fills just
// one cell. Count 0 gives 1, even though 256 data bytes follow it.
struct AdvanceCase {
  BYTE count;
  int columns;
};

class BlockAdvanceTest : public EmulatorTest, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(BlockAdvanceTest, CursorAdvanceCountsWholeCellsPlusOne) {
  const AdvanceCase& c = GetParam();
  std::vector<BYTE> block = {0x1B, c.count};
  // Zero data lights no pixels, so the cell where Y is expected holds nothing but its glyph.
  block.resize(block.size() + (c.count == 0 ? 256 : c.count), 0x00);
  block.push_back('Y');
  send(block);
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(cellShows(1 + c.columns, 4, 'Y'));
}

INSTANTIATE_TEST_SUITE_P(Counts, BlockAdvanceTest,
                         ::testing::Values(AdvanceCase{1, 1}, AdvanceCase{5, 1}, AdvanceCase{6, 2},
                                           AdvanceCase{11, 2}, AdvanceCase{0, 1}));

// The data runs through every byte value, so 10, 13 and 27 must come out as hex pairs too: inside
// a block they neither end a line nor open another block.
TEST_F(EmulatorTest, CountZeroReads256Bytes) {
  std::vector<BYTE> block = {0x1B, 0x00};
  for (int i = 0; i < 256; ++i) block.push_back(static_cast<BYTE>(i));
  send(block);
  altX();
  EXPECT_EQ(run(), 0);
  std::string expected = "\x1b(Gfx)00";
  for (int i = 0; i < 256; ++i) {
    expected += HEXCHARS[i / 16];
    expected += HEXCHARS[i % 16];
  }
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), expected);
  // Byte i is drawn at x = i, and bit 7 is set from 128 upwards, so the bottom pixel row is dark
  // at 127 and lit from 128 to 255.
  EXPECT_EQ(pixel(255, 24 + 7), 15);  // byte 255's bottom bit
  EXPECT_EQ(pixel(128, 24 + 7), 15);
  EXPECT_EQ(pixel(127, 24 + 7), 0);
}

TEST_F(EmulatorTest, SecondEscapeIsTheCount) {
  std::vector<BYTE> block = {0x1B, 0x1B};
  block.resize(2 + 27, 0x01);
  block.push_back('Z');
  send(block);
  altX();
  EXPECT_EQ(run(), 0);
  std::string text = testsupport::readText("ZORP.LOG");
  EXPECT_EQ(text.substr(0, 8), "\x1b(Gfx)1B");
  EXPECT_EQ(text.back(), 'Z');
  // The header takes 8 characters (the escape, five for (Gfx), two for the count), the 27 data
  // bytes take 54, and Z takes one.
  EXPECT_EQ(text.size(), 8u + 54 + 1);
  EXPECT_TRUE(cellShows(1 + 27 / 6 + 1, 4, 'Z'));
}

TEST_F(EmulatorTest, WideBlockContinuesOnFollowingPixelRows) {
  // Put the cursor at column 50 of row 4, then a block of 166 full columns.
  std::vector<BYTE> stream(49, ' ');
  stream.push_back(0x1B);
  stream.push_back(166);
  stream.resize(stream.size() + 166, 0xFF);
  stream.push_back('W');
  send(stream);
  altX();
  EXPECT_EQ(run(), 0);
  const int y0 = 24;
  EXPECT_EQ(pixel(294, y0), 15);      // first column, cell 50
  EXPECT_EQ(pixel(319, y0 + 7), 15);  // last visible column of the row
  // Column x = 320 onwards lands at the left of the next pixel row.
  EXPECT_EQ(pixel(0, y0 + 1), 15);
  // The last data byte, number 165, falls at 294 + 165 = 459, which is x = 139 one pixel row down;
  // its bottom bit is therefore at y0 + 8, and x = 140 stays dark.
  EXPECT_EQ(pixel(294 + 165 - 320, y0 + 8), 15);
  EXPECT_EQ(pixel(294 + 166 - 320, y0 + 8), 0);
  // The cursor moved 28 columns to 78; the glyph drawn there wrapped the cursor after it.
  int x78 = 6 * 77;  // pixel column of cell 78 on row 4
  // Cell 78 starts at pixel 462, which is x = 142 one row down, just clear of the block's last
  // column at 139. That leaves the glyph's top left pixel to decide the comparison.
  EXPECT_TRUE(testsupport::testFontPixel('W', 0, 0) == (pixel((x78) % 320, y0 + (x78) / 320) == 7));
}

// Each block advances 255 / 6 + 1 = 43 cells. Added up without a line end, 400 of them would come
// to 17200 cells, or 103200 pixels, more than the 64000 of the whole screen.
TEST_F(EmulatorTest, ManyBlocksWithoutLineEndStayInTheSegment) {
  std::vector<BYTE> stream;
  for (int i = 0; i < 400; ++i) {
    stream.push_back(0x1B);
    stream.push_back(255);
    stream.resize(stream.size() + 255, 0xFF);
  }
  stream.push_back('K');
  send(stream);
  altX();
  EXPECT_EQ(run(), 0);  // and, under the address sanitizer, no store outside VIDEOMEMORY
  EXPECT_EQ(log().size(), 400u * (8 + 510) + 1);
}

TEST_F(EmulatorTest, AltXWhileABlockWaitsEndsAndKeepsThePartialBlock) {
  send(std::vector<BYTE>{0x1B, 0x05, 0xAA});
  sim.typeKey('q');  // sent out as usual while the block waits
  altX();
  EXPECT_EQ(run(), 0);
  // The count promises five bytes but one came: the log keeps that one and is not padded.
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "\x1b(Gfx)05AA");
  EXPECT_EQ(sim.line[0].sent, std::vector<BYTE>{'q'});
  EXPECT_EQ(sim.console.front(), "HP82240 Infrared Printer Emulator");
}

// The block is split after its count and again between its data bytes; v, sent together with the
// last data byte, must be taken as text.
TEST_F(EmulatorTest, BlockDataArrivingLaterCompletesTheBlock) {
  send(std::vector<BYTE>{0x1B, 0x02});
  send(std::vector<BYTE>{0x01});
  send(std::vector<BYTE>{0x02, 'v'});
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "\x1b(Gfx)020102v");
}

TEST_F(EmulatorTest, LongStreamScrollsKeepingTheCursorOnTheLastRow) {
  std::string stream;
  for (int line = 0; line < 30; ++line) stream += "L" + std::to_string(line) + "\r\n";
  send(stream);
  altX();
  EXPECT_EQ(run(), 0);
  // L0 is on row 4, so L20 is the first line on row 24, and each line end from there on scrolls.
  // The last one lifts L29 to row 23 and leaves row 24 empty.
  EXPECT_TRUE(rowShows(23, "L29"));
  EXPECT_TRUE(cellBlank(1, 24));
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), stream);
}

}  // namespace
