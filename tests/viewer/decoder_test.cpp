// Decoding the log: backslash codes, graphics blocks, and logs that end or go wrong
// anywhere.
#include <random>

#include "viewer_fixture.h"

namespace {

std::string hex(const std::vector<BYTE>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (BYTE b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

struct CodeCase {
  std::string log;
  std::string shown;  // the codes row 3 shows before "< Finished >"
};

class CodeTest : public ViewerTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CodeTest, DecodesToTheByteOrABackslash) {
  writeLog(GetParam().log);
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
  EXPECT_EQ(row(3), GetParam().shown + "< Finished >");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CodeTest,
    ::testing::Values(
        CodeCase{"\\Gs", "\x98"}, CodeCase{"\\GS", "\x85"}, CodeCase{"\\gs", "\\gs"},
        CodeCase{"\\->", "\x8d"}, CodeCase{"\\:-", "\xf7"}, CodeCase{"\\<)\\Gb", "\x80\xdf"},
        CodeCase{"\\340", "\xe0"}, CodeCase{"\\377", "\xff"},
        CodeCase{std::string("\\000", 4), std::string(1, '\0')},
        // A 26 from a code is a character, not the end of the log.
        CodeCase{"\\032Z", "\x1aZ"},
        // A backslash that starts no code stands for itself, and what
        // follows it is read again: printable bytes have no octal code, a
        // digit reads four characters, a received backslash is logged as
        // itself and may be followed by anything, another code included.
        CodeCase{"\\123Z", "\\123Z"}, CodeCase{"\\9abZ", "\\9abZ"}, CodeCase{"\\abZ", "\\abZ"},
        CodeCase{"\\\\Gs", "\\\x98"}, CodeCase{"\\\\\\", "\\\\\\"}, CodeCase{"\\9\\340", "\\9\xe0"},
        // The log ends inside a code.
        CodeCase{"AB\\0", "AB\\0"}, CodeCase{"AB\\", "AB\\"}, CodeCase{"AB\\Gs", "AB\x98"}));

// What follows a backslash that starts no code keeps its meaning: a line end, a block.
TEST_F(ViewerTest, AfterABackslashThatStartsNoCodeALineEndOrABlockKeepsItsMeaning) {
  writeLog("PATH C:\\\r\nX\\\x1b(Gfx)01FF\\\n");
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
  EXPECT_EQ(row(3), "PATH C:\\");
  // The block's one column in cell 3, the cursor a cell on, the backslash after it.
  EXPECT_EQ(row(4), "X\\?\\");
  EXPECT_EQ(row(5), "    < Finished >");
  EXPECT_TRUE(GRAPHICLINE);
}

TEST_F(ViewerTest, CodesOfLineFeedAndCarriageReturnMoveTheCursor) {
  writeLog("A\\012B\\015\\012C");
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
  EXPECT_EQ(row(3), "A");
  EXPECT_EQ(row(4), " B");
  EXPECT_EQ(row(5), "C< Finished >");
}

struct BlockCase {
  std::string name;
  std::string log;
  std::vector<BYTE> columns;  // drawn at the cursor cell, column 1 of row 3
  WORD bytes;
  int next;  // the cell column where "< Finished >" begins
};

class BlockTest : public ViewerTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockTest, DrawsItsColumnsAndMovesTheCursor) {
  const BlockCase& c = GetParam();
  writeLog(c.log);
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
  EXPECT_EQ(BYTES, c.bytes);
  EXPECT_TRUE(GRAPHICLINE);
  std::vector<BYTE> frame = sim.frame();
  int gapEnd = 6 * (c.next - 1);
  for (int x = 0; x < gapEnd; ++x) {
    BYTE column = x < static_cast<int>(c.columns.size()) ? c.columns[x] : 0;
    for (int b = 0; b < 8; ++b) {
      ASSERT_EQ(pixel(frame, x, 16 + b), (column >> b) & 1 ? 15 : 0) << "x " << x << " bit " << b;
    }
  }
  EXPECT_EQ(row(3).substr(c.next - 1, 5), "< Fin");
}

std::vector<BYTE> ramp(int n) {
  std::vector<BYTE> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<BYTE>(i * 37 + 1));
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockTest,
    ::testing::Values(
        BlockCase{"Three", "\x1b(Gfx)030180FF", {0x01, 0x80, 0xFF}, 6, 2},
        BlockCase{"FromCode", "\\033(Gfx)01FF", {0xFF}, 2, 2},
        // A multiple of 6 leaves no empty cell behind the block.
        BlockCase{"Six", "\x1b(Gfx)06" + hex(ramp(6)), ramp(6), 12, 2},
        BlockCase{"Seven", "\x1b(Gfx)07" + hex(ramp(7)), ramp(7), 14, 3},
        BlockCase{"Count166", "\x1b(Gfx)A6" + hex(ramp(166)), ramp(166), 332, 29},
        BlockCase{"Count0Is256", "\x1b(Gfx)00" + hex(ramp(256)), ramp(256), 512, 44},
        // The header is skipped unread; non-digits count as -1.
        BlockCase{"OddHeader", "\x1bXXXXX01FF", {0xFF}, 2, 2},
        BlockCase{"LowerCaseAndNonDigits", "\x1b(Gfx)02ff0x", {0xEF, 0xFF}, 4, 2},
        // The log ends inside the data: each missing column is blank, and a column
        // cut after its first digit is missing.
        BlockCase{"EndInData", "\x1b(Gfx)0301", {0x01, 0, 0}, 6, 2},
        BlockCase{"EndInAColumn", "\x1b(Gfx)0301F", {0x01, 0, 0}, 6, 2},
        BlockCase{"EndAfterTheCount", "\x1b(Gfx)A6", {}, 332, 29},
        BlockCase{
            "TwoSideBySide", "\x1b(Gfx)01FF\x1b(Gfx)0181", {0xFF, 0, 0, 0, 0, 0, 0x81}, 2, 3}),
    [](const ::testing::TestParamInfo<BlockCase>& param) { return param.param.name; });

// A log that ends before a block's count is complete holds no block: nothing is drawn,
// the cursor stays, the line is no graphics line.
TEST_F(ViewerTest, LogEndingBeforeABlocksCountHoldsNoBlock) {
  for (std::string cut : {"\x1b", "\x1b(Gf", "\x1b(Gfx)", "\x1b(Gfx)F", "\\033(Gfx)0"}) {
    SCOPED_TRACE(cut);
    ViewerMachine fresh;
    writeLog("A" + cut);
    fresh.answer(' ');
    fresh.setParams({"LOG.TXT"});
    EXPECT_EQ(fresh.run(zorplog::ZORPLOGMAIN), 0);
    EXPECT_EQ(row(3, fresh.frame()), "A< Finished >");
    EXPECT_FALSE(GRAPHICLINE);
    EXPECT_EQ(BYTES, 0);
  }
}

TEST_F(ViewerTest, BlockKeepsTheGlyphWhereItsBitsAreClear) {
  writeLog("A\r\x1b(Gfx)0101");
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
  std::vector<BYTE> frame = sim.frame();
  for (int k = 0; k < 6; ++k) {
    for (int b = 0; b < 8; ++b) {
      BYTE glyph = (font[6 * 'A' + k] >> b) & 1 ? 7 : 0;
      EXPECT_EQ(pixel(frame, k, 16 + b), k == 0 && b == 0 ? 15 : glyph) << k << "," << b;
    }
  }
}

TEST_F(ViewerTest, BlocksFarPastTheRightEdgeStayInTheVideoSegment) {
  // 1600 blocks of 256 columns push the cursor column past 65535; every store still
  // lands in the segment and the replay goes on.
  std::string log;
  for (int i = 0; i < 1600; ++i) log += "\x1b(Gfx)00" + hex(ramp(256));
  log += "Z";
  EXPECT_EQ(replay(log), 0);
  EXPECT_EQ(sim.console, (std::vector<std::string>{"ZORP Logfile Viewer", ""}));
  EXPECT_EQ(afterBanner().size(), 1600u * (4 + 512) + 16);
  EXPECT_EQ(row(4).substr(0, 12), "< Finished >");
}

TEST_F(ViewerTest, ArbitraryBytesNeverStopTheReplay) {
  std::mt19937 random(82240);
  std::string log;
  for (int i = 0; i < 20000; ++i) {
    BYTE b = static_cast<BYTE>(random());
    if (b == 26) continue;
    // Plenty of escapes and backslashes, so that blocks and codes begin everywhere.
    if (random() % 16 == 0) b = random() % 2 ? 27 : '\\';
    log += static_cast<char>(b);
  }
  writeLog(log);
  sim.answerSpaces(2000);
  expectCleanEnd(run({"LOG.TXT", "/Pout.prn", "/24"}));
}

}  // namespace
