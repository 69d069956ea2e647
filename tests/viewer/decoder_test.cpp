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

// A log that ends inside a block's digits a little after the first full read of the
// log's buffer: the second read is short, and the buffer past its end still holds digits
// of the first (a block at the log's start). Wherever the log ends, the groups of sixteen
// digits meet the end at each distance from it: the columns up to the end decode, the rest
// stay blank, and nothing past the end is read. The second block is drawn over the first
// (carriage returns in between bring the cursor back).
TEST_F(ViewerTest, ABlockCutJustAfterAFullBufferDecodesUpToTheEnd) {
  const std::string digits = "0123456789ABCDEF";
  std::mt19937 random(4096);
  auto randomDigits = [&](std::size_t n) {
    std::string out;
    while (out.size() < n) out += digits[random() % 16];
    return out;
  };
  auto columnOf = [&](const std::string& data, int x) {
    std::size_t at = 2 * static_cast<std::size_t>(x);
    if (at + 1 >= data.size()) return BYTE{0};
    return static_cast<BYTE>(16 * digits.find(data[at]) + digits.find(data[at + 1]));
  };
  const std::string first = randomDigits(512);
  const std::size_t second = 3892;  // where the second block starts
  for (std::size_t end = 4096 + 8; end < 4096 + 8 + 48; ++end) {
    std::string head = "\x1b(Gfx)00" + first;
    std::string data = randomDigits(end - second - 8);
    writeLog(head + std::string(second - head.size(), '\r') + "\x1b(Gfx)00" + data);
    ASSERT_EQ(testsupport::readFile("LOG.TXT").size(), end);
    sim.console.clear();
    sim.modes.clear();
    sim.answer(' ');
    expectCleanEnd(run({"LOG.TXT"}));
    std::vector<BYTE> frame = sim.frame();
    for (int x = 0; x < 256; ++x) {
      BYTE column = columnOf(first, x) | columnOf(data, x);
      for (int b = 0; b < 8; ++b) {
        ASSERT_EQ(pixel(frame, x, 16 + b), (column >> b) & 1 ? 15 : 0)
            << "log of " << end << " x " << x << " bit " << b;
      }
    }
    EXPECT_EQ(row(3).substr(43, 5), "< Fin") << end;
  }
}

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

// Graphics digits are taken eight at a time where all eight are digits: a digit that
// isn't one (lower case, letters past F, bytes with the top bit set) anywhere in a group,
// and groups cut by the log's buffer, decode as they do one pair at a time. The log
// crosses the buffer's end three times, and is shifted a character at a time so that the
// groups meet it at every distance.
class BlockDigitsTest : public ViewerTest {
 protected:
  void check(int shift);
};

TEST_F(BlockDigitsTest, DecodeAsPairsWhereverANonDigitIs) {
  for (int shift = 0; shift < 16; ++shift) {
    SCOPED_TRACE(shift);
    check(shift);
  }
}

void BlockDigitsTest::check(int shift) {
  const std::string digits = "0123456789ABCDEF";
  const std::string others = std::string("abcfgG@/:`\x80\xc1\xff", 13);
  std::mt19937 random(166);
  std::string log;
  std::vector<BYTE> expected = banner();
  auto value = [&](char c) { return static_cast<int>(digits.find(c)); };  // -1 for none
  for (int line = 0; line < 48; ++line) {
    int count = 1 + static_cast<int>(random() % 256);
    std::string data;
    for (int k = 0; k < 2 * count; ++k) {
      bool other = random() % 24 == 0;
      data += other ? others[random() % others.size()] : digits[random() % 16];
    }
    // Blocks shifted by a character each, so groups fall across the buffer's end.
    std::size_t pad = static_cast<std::size_t>(line % 8 + (line == 0 ? shift : 0));
    log += std::string(pad, ' ') + "\r\x1b(Gfx)";
    log += digits.substr(count % 256 >> 4, 1) + digits.substr(count % 16, 1) + data + "\r\n";
    append(expected, text(std::string(pad, ' ')));
    append(expected, kTextLineEnd);
    expected.pop_back();  // the carriage return ends the line; no line feed after it
    expected.insert(expected.end(), {0x1B, 0x4C, static_cast<BYTE>(2 * count & 0xFF),
                                     static_cast<BYTE>(2 * count >> 8)});
    for (int k = 0; k < count; ++k) {
      BYTE column = reversed(static_cast<BYTE>(16 * value(data[2 * k]) + value(data[2 * k + 1])));
      expected.insert(expected.end(), {column, column});
    }
    append(expected, kGraphicsLineEnd);
  }
  ASSERT_GT(log.size(), 3 * 4096u);
  sim.console.clear();
  sim.modes.clear();
  expectCleanEnd(replay(log, "", 2));
  EXPECT_EQ(printed(), expected);
}

// The replay by runs of glyphs (each run up to the glyph that wraps) against the replay
// one character at a time: the same segment, cursor, printer stream and page stops, and
// an ALT-X at a stop ends both at the same character.
bool gStepByStep;
void replayWithPrinter() {
  OUTCHARHOOKS = VIEWERSTEPS;
  LINES = 0;
  DONE = false;
  PRINTING = true;
  RESETLOG();
  PRINTRESET();
  GRAPHICLINE = false;
  MODE24[MODE24TEXT] = MODE24[MODE24GRAPHICS] = false;
  if (!LOADFONT() || RESETFILE(LOGFILE, "LOG.TXT", READACCESS) != 0 ||
      REWRITEFILE(PRINTFILE, "out.prn") != 0)
    HALT(1);
  SETVIDEOMODE(MODEGRAPHICS);
  WHEREX = 1;
  WHEREY = 1;
  do {
    if (gStepByStep) {
      REPLAYCHARACTER();
    } else {
      REPLAYRUN();
    }
  } while (!LOGEND() && !DONE);
  PRINTFLUSH();
  CLOSEFILE(PRINTFILE);
  CLOSEFILE(LOGFILE);
  HALT(0);
}

TEST_F(ViewerTest, RunsOfGlyphsReplayAsTheirCharactersOneByOne) {
  const std::string block = "\x1b(Gfx)0C" + hex(ramp(12));
  const std::vector<std::string> logs = {
      "",
      "A",
      repeat("ABCDEFGHIJ", 12) + "\r\n" + repeat("0123456789", 30),
      // Glyphs after blocks that leave the cursor at, and past, the last column.
      repeat("X", 40) + block + "YZ" + block + block + "W\r\nV",
      repeat("Q", 50) + "\x1b(Gfx)00" + hex(ramp(256)) + "RS\r\n",
      // Codes and backslashes that start no code inside and between runs.
      repeat("AB\\GsCD\\->\\q\\\\E\\012F", 40),
      // Page stops at wraps and at line feeds, a line at a time across the log's buffer.
      repeat(repeat("W", 53), 60) + numberedLines(1, 99) + repeat("Z", 5000),
  };
  for (std::size_t n = 0; n < logs.size(); ++n) {
    writeLog(logs[n]);
    std::vector<std::vector<BYTE>> frames;
    std::vector<std::vector<BYTE>> streams;
    std::vector<std::vector<WORD>> ends;
    for (bool stepByStep : {true, false}) {
      gStepByStep = stepByStep;
      ViewerMachine machine;
      // ALT-X at the second stop: the replay must end there, at a wrap.
      machine.answerSpaces(1);
      machine.answer(ALTX);
      ASSERT_EQ(machine.run(replayWithPrinter), 0) << n;
      std::vector<BYTE> all;
      for (const auto& screen : machine.screens) append(all, screen.frame);
      append(all, std::vector<BYTE>(VIDEOMEMORY, VIDEOMEMORY + VIDEOSEGMENTBYTES));
      frames.push_back(all);
      streams.push_back(printed());
      ends.push_back({WHEREX, WHEREY, LINES, CHCOM, static_cast<WORD>(machine.screens.size())});
    }
    EXPECT_EQ(frames[0], frames[1]) << "log " << n;
    EXPECT_EQ(streams[0], streams[1]) << "log " << n;
    EXPECT_EQ(ends[0], ends[1]) << "log " << n;
  }
}

}  // namespace
