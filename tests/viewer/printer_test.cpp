// The printer stream: character images, graphics blocks and line ends in both forms,
// the 24-pin switches, and a stream that page stops never touch.
#include "harness.h"
#include "viewer_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PrinterTest : public ViewerTest {
 protected:
  // Glyph 'A' with the columns 01h, 80h, 0Fh, FFh, then two empty ones.
  void SetUp() override {
    ViewerTest::SetUp();
    const BYTE columns[6] = {0x01, 0x80, 0x0F, 0xFF, 0x00, 0x00};
    for (int k = 0; k < 6; ++k) font[6 * 'A' + k] = columns[k];
    writeFont();
  }
};

TEST_F(PrinterTest, CharacterImageIn9PinForm) {
  expectCleanEnd(replay("A"));
  EXPECT_EQ(afterBanner(), (Bytes{0x1B, 0x4C, 0x0C, 0x00, 0x80, 0x80, 0x01, 0x01, 0xF0, 0xF0, 0xFF,
                                  0xFF, 0x00, 0x00, 0x00, 0x00}));
}

// A font loaded anew changes the images printed from then on, in the same process.
TEST_F(PrinterTest, CharacterImageFollowsANewFont) {
  expectCleanEnd(replay("A"));
  for (int k = 0; k < 6; ++k) font[6 * 'A' + k] = static_cast<BYTE>(0x11 << (k % 4));
  writeFont();
  EXPECT_EQ(replay("A"), 0);
  EXPECT_EQ(afterBanner(), (Bytes{0x1B, 0x4C, 0x0C, 0x00, 0x88, 0x88, 0x44, 0x44, 0x22, 0x22, 0x11,
                                  0x11, 0x88, 0x88, 0x44, 0x44}));
}

// Each line reaches the printer when it ends: a line end or a line feed sends what the
// printer buffer holds, so a printer keeps pace with the screen. While the program waits
// at "< Finished >", the printer has all but the unfinished last line.
// The last line ends with a carriage return alone, or a line feed alone.
class LineEndFlush : public PrinterTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LineEndFlush, EachLineReachesThePrinterWhenItEnds) {
  writeLog(GetParam());
  std::vector<BYTE> atTheWait;
  sim.onWait = [&] { atTheWait = testsupport::readFile("out.prn"); };
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT", "/Pout.prn"}));
  std::vector<BYTE> all = printed();
  ASSERT_GT(all.size(), 16u);
  // Everything but the 16 bytes of E's image.
  EXPECT_EQ(atTheWait, std::vector<BYTE>(all.begin(), all.end() - 16));
}

INSTANTIATE_TEST_SUITE_P(Endings, LineEndFlush, ::testing::Values("AB\r\nCD\rE", "AB\r\nCD\nE"),
                         [](const ::testing::TestParamInfo<const char*>& c) {
                           return c.index == 0 ? std::string("CarriageReturn")
                                               : std::string("LineFeed");
                         });

TEST_F(PrinterTest, CharacterImageIn24PinForm) {
  expectCleanEnd(replay("A", "/24T"));
  // Each glyph column as two 24-dot columns: 01h, 80h, 0Fh, FFh, then the empty two.
  Bytes expected = Bytes{0x1B, 0x2A, 0x21, 0x0C, 0x00} +  //
                   Bytes{0xE0, 0x00, 0x00, 0xE0, 0x00, 0x00} +
                   Bytes{0x00, 0x00, 0x07, 0x00, 0x00, 0x07} +
                   Bytes{0xFF, 0xF0, 0x00, 0xFF, 0xF0, 0x00} + Bytes(6, 0xFF) + Bytes(12, 0x00);
  EXPECT_EQ(afterBanner(true), expected);
}

// A replay interrupted with a line unfinished (no key comes at "< Finished >") still
// leaves every byte it printed in the file.
TEST_F(PrinterTest, AnInterruptionKeepsAnUnfinishedLine) {
  writeLog("AB");
  run({"LOG.TXT", "/Pout.prn"});
  EXPECT_EQ(sim.lastStop, platform::StopKind::Interruption);
  EXPECT_EQ(afterBanner(), text("AB"));
}

TEST_F(PrinterTest, ThreeByteBlockInBothForms) {
  expectCleanEnd(replay("\x1b(Gfx)030180FF"));
  EXPECT_EQ(afterBanner(), (Bytes{0x1B, 0x4C, 0x06, 0x00, 0x80, 0x80, 0x01, 0x01, 0xFF, 0xFF}));

  sim.console.clear();
  sim.modes.clear();
  expectCleanEnd(replay("\x1b(Gfx)030180FF", "/24G"));
  Bytes expected = Bytes{0x1B, 0x2A, 0x21, 0x06, 0x00} +  //
                   Bytes{0xE0, 0x00, 0x00, 0xE0, 0x00, 0x00} +
                   Bytes{0x00, 0x00, 0x07, 0x00, 0x00, 0x07} + Bytes(6, 0xFF);
  EXPECT_EQ(afterBanner(), expected);
}

TEST_F(PrinterTest, BlockCountIsSentLowByteFirst) {
  struct Case {
    std::string count;
    std::string third;
    Bytes header;
    std::size_t columnBytes;
  };
  for (const Case& c : {Case{"A6", "", {0x1B, 0x4C, 0x4C, 0x01}, 332},
                        Case{"00", "", {0x1B, 0x4C, 0x00, 0x02}, 512},
                        Case{"00", "/24", {0x1B, 0x2A, 0x21, 0x00, 0x02}, 1536}}) {
    std::string data;
    int n = c.count == "00" ? 256 : 166;
    for (int i = 0; i < n; ++i) data += "5A";
    sim.console.clear();
    sim.modes.clear();
    expectCleanEnd(replay("\x1b(Gfx)" + c.count + data, c.third));
    Bytes stream = afterBanner(!c.third.empty());
    ASSERT_EQ(stream.size(), c.header.size() + c.columnBytes) << c.count << c.third;
    EXPECT_TRUE(std::equal(c.header.begin(), c.header.end(), stream.begin())) << c.count << c.third;
  }
}

TEST_F(PrinterTest, LineEndsFollowTheLinesContents) {
  // A text line; a line holding a block; a text line again; a lone line feed.
  expectCleanEnd(replay("AB\r\n\x1b(Gfx)01FF\r\nA\r\nA\nB"));
  Bytes expected = text("AB") + kTextLineEnd + Bytes{0x1B, 0x4C, 0x02, 0x00, 0xFF, 0xFF} +
                   kGraphicsLineEnd + text("A") + kTextLineEnd + text("A") + Bytes{0x0A} +
                   text("B");
  EXPECT_EQ(afterBanner(), expected);
}

TEST_F(PrinterTest, CarriageReturnEndsTheGraphicsLineWithoutAPrinterToo) {
  writeLog("\x1b(Gfx)01FF\r");
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
  EXPECT_FALSE(GRAPHICLINE);
}

// The header sent keeps its count: the missing columns follow it blank.
TEST_F(PrinterTest, LogEndingInsideABlockPrintsTheMissingColumnsBlank) {
  expectCleanEnd(replay("A\x1b(Gfx)0301"));
  Bytes expected = text("A") + Bytes{0x1B, 0x4C, 0x06, 0x00, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(afterBanner(), expected);
}

TEST_F(PrinterTest, LogEndingBeforeABlocksCountPrintsNoBlock) {
  expectCleanEnd(replay("A\x1b(Gfx)F"));
  EXPECT_EQ(afterBanner(), text("A"));
}

struct SwitchCase {
  std::string third;
  bool text24;
  bool graphics24;
};

class SwitchTest : public PrinterTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, ThirdParameterChoosesTheFormsSeparately) {
  const SwitchCase& c = GetParam();
  expectCleanEnd(replay("A\x1b(Gfx)01FF", c.third));
  EXPECT_EQ(MODE24[MODE24TEXT], c.text24);
  EXPECT_EQ(MODE24[MODE24GRAPHICS], c.graphics24);
  Bytes block = c.graphics24
                    ? Bytes{0x1B, 0x2A, 0x21, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}
                    : Bytes{0x1B, 0x4C, 0x02, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(afterBanner(c.text24), image('A', c.text24) + block);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchTest,
    ::testing::Values(SwitchCase{"", false, false}, SwitchCase{"/24", true, true},
                      SwitchCase{"/24x", false, false}, SwitchCase{"/24T", true, false},
                      SwitchCase{"/24t", true, false}, SwitchCase{"/24g", false, true},
                      SwitchCase{"/24Gxyz", false, true}));

TEST_F(PrinterTest, PageStopsLeaveTheStreamAlone) {
  std::string log;
  Bytes expected = banner();
  for (int n = 1; n <= 60; ++n) {
    if (n % 3 == 0) {
      log += "\x1b(Gfx)02F00F\r\n";
      expected =
          expected + Bytes{0x1B, 0x4C, 0x04, 0x00, 0x0F, 0x0F, 0xF0, 0xF0} + kGraphicsLineEnd;
    } else {
      log += "AB\r\n";
      expected = expected + text("AB") + kTextLineEnd;
    }
  }
  log += std::string(70, 'A');  // a wrap, which the printer never sees
  expected = expected + text(std::string(70, 'A'));
  writeLog(log);

  // Two stops answered by a space, then one at every line answered by ENTER.
  sim.answerSpaces(3);
  expectCleanEnd(run({"LOG.TXT", "/Pout.prn"}));
  EXPECT_EQ(sim.screens.size(), 3u);
  EXPECT_EQ(printed(), expected);

  sim.screens.clear();
  sim.console.clear();
  sim.modes.clear();
  for (int i = 0; i < 45; ++i) sim.answer(ENTER);
  expectCleanEnd(run({"LOG.TXT", "/Pout.prn"}));
  EXPECT_EQ(sim.screens.size(), 42u);
  EXPECT_EQ(printed(), expected);
}

TEST_F(PrinterTest, LowerCaseSwitchesAreAccepted) {
  writeLog("A");
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT", "/pout.prn", "/24g"}));
  EXPECT_FALSE(MODE24[MODE24TEXT]);
  EXPECT_TRUE(MODE24[MODE24GRAPHICS]);
  EXPECT_EQ(afterBanner(), image('A', false));
}

TEST_F(PrinterTest, InterruptedReplayKeepsEveryByteSent) {
  // No key comes for the first page stop.
  writeLog(numberedLines(1, 30));
  EXPECT_EQ(run({"LOG.TXT", "/Pout.prn"}), -1);
  Bytes expected;
  for (int n = 1; n <= 21; ++n)
    expected = expected + text(numberedLines(n, n).substr(0, 3)) + kTextLineEnd;
  EXPECT_EQ(afterBanner(), expected);
}

// The built program: "/P" alone puts the printer stream on standard output, and the
// console lines go to standard error only.
TEST_F(PrinterTest, EmptyDeviceNameIsStandardOutput) {
  writeLog("AB\r\n");
  e2e::Process viewer(ZORPLOG_PATH, {"LOG.TXT", "/P"}, dir.path().string(), {"ZORP_VIDEO=none"});
  viewer.type(" ");
  ASSERT_EQ(viewer.wait(), 0);
  Bytes expected = banner() + text("AB") + kTextLineEnd;
  EXPECT_EQ(viewer.output(), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(viewer.error(), "ZORP Logfile Viewer\n\n");
}

}  // namespace
