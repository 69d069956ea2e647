// Page stops: where they come, what the keys at them do, and where the text goes on.
// The banner leaves the cursor on row 3 with two line advances counted.
#include "viewer_fixture.h"

namespace {

TEST_F(ViewerTest, FirstStopAtLine21ThenAFullPageLater) {
  writeLog(numberedLines(1, 50));
  sim.answerSpaces(3);
  expectCleanEnd(run({"LOG.TXT"}));
  ASSERT_EQ(sim.screens.size(), 3u);
  EXPECT_EQ(screenRow(0, 22), "L20");
  EXPECT_EQ(screenRow(0, 23), "L21");
  EXPECT_EQ(screenRow(0, 24), "< More >");
  EXPECT_EQ(screenRow(1, 23), "L44");
  EXPECT_EQ(screenRow(1, 24), "< More >");
  EXPECT_EQ(screenRow(2, 23), "L50");
  EXPECT_EQ(screenRow(2, 24), "< Finished >");
}

TEST_F(ViewerTest, EnterGoesOnByOneLine) {
  writeLog(numberedLines(1, 50));
  for (WORD key : {ENTER, ENTER, WORD(' '), WORD(' '), WORD(' ')}) sim.answer(key);
  expectCleanEnd(run({"LOG.TXT"}));
  ASSERT_EQ(sim.screens.size(), 5u);
  const char* stops[] = {"L21", "L22", "L23", "L46"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(screenRow(i, 23), stops[i]);
    EXPECT_EQ(screenRow(i, 24), "< More >");
  }
}

TEST_F(ViewerTest, ExtendedKeyGivesAFullPageAndLeavesNoScanCode) {
  writeLog(numberedLines(1, 50));
  for (WORD key : {F1, ENTER, WORD(' '), WORD(' ')}) sim.answer(key);
  expectCleanEnd(run({"LOG.TXT"}));
  ASSERT_EQ(sim.screens.size(), 4u);
  // F1's scan code did not answer the second stop: ENTER did.
  EXPECT_EQ(screenRow(0, 23), "L21");
  EXPECT_EQ(screenRow(1, 23), "L44");
  EXPECT_EQ(screenRow(2, 23), "L45");
  EXPECT_FALSE(sim.keyboard.ready());
}

TEST_F(ViewerTest, KeysTypedAheadAnswerOneStopAndTheRestAreDiscarded) {
  writeLog(numberedLines(1, 30));
  // Typed before the first stop: ENTER answers it, 'a' and 'b' are discarded.
  for (CHAR c : {CHAR(13), CHAR('a'), CHAR('b')}) sim.keyboard.push(c);
  sim.answerSpaces(2);
  expectCleanEnd(run({"LOG.TXT"}));
  ASSERT_EQ(sim.screens.size(), 2u);
  EXPECT_EQ(screenRow(0, 23), "L22");  // the next stop came after one more line
  EXPECT_EQ(screenRow(1, 24), "< Finished >");
}

TEST_F(ViewerTest, WrappedLineCountsTwice) {
  writeLog(numberedLines(1, 19) + std::string(60, 'x') + "\r\n" + numberedLines(20, 22));
  sim.answerSpaces(2);
  expectCleanEnd(run({"LOG.TXT"}));
  ASSERT_EQ(sim.screens.size(), 2u);
  EXPECT_EQ(screenRow(0, 22), std::string(53, 'x'));
  EXPECT_EQ(screenRow(0, 23), std::string(7, 'x'));
  EXPECT_EQ(screenRow(0, 24), "< More >");
}

TEST_F(ViewerTest, StopOnAWrapInTheBottomRowScrollsFirst) {
  writeLog(numberedLines(1, 43) + std::string(53, 'y') + "Z");
  sim.answerSpaces(3);
  expectCleanEnd(run({"LOG.TXT"}));
  ASSERT_EQ(sim.screens.size(), 3u);
  EXPECT_EQ(screenRow(1, 22), "L43");
  EXPECT_EQ(screenRow(1, 23), std::string(53, 'y'));
  EXPECT_EQ(screenRow(1, 24), "< More >");
  EXPECT_EQ(sim.screens[1].y, 24);
  // The prompt is blanked with spaces and the text goes on at column 1.
  EXPECT_EQ(row(24), "Z< Finished >");
}

TEST_F(ViewerTest, StopOnALineFeedAtColumn10GoesOnAtColumn1) {
  writeLog(numberedLines(1, 20) + "123456789\nXY");
  sim.answerSpaces(2);
  expectCleanEnd(run({"LOG.TXT"}));
  ASSERT_EQ(sim.screens.size(), 2u);
  EXPECT_EQ(screenRow(0, 23), "123456789");
  EXPECT_EQ(screenRow(0, 24), "< More >");
  EXPECT_EQ(row(24), "XY< Finished >");
}

TEST_F(ViewerTest, FinishedCanWrapIntoOneMoreStop) {
  writeLog(numberedLines(1, 20) + std::string(45, 'w'));
  sim.answerSpaces(2);
  expectCleanEnd(run({"LOG.TXT"}));
  ASSERT_EQ(sim.screens.size(), 2u);
  EXPECT_EQ(screenRow(0, 23), std::string(45, 'w') + "< Finish");
  EXPECT_EQ(screenRow(0, 24), "< More >");
  EXPECT_EQ(screenRow(1, 24), "ed >");
}

// The log has ended when "< Finished >" is drawn: ALT-X at the stop its wrap causes
// leaves the rest of it drawn and the final key waited for.
TEST_F(ViewerTest, AltXAtTheStopInsideFinishedStillWaitsForTheFinalKey) {
  writeLog(numberedLines(1, 20) + std::string(45, 'w'));
  sim.answer(ALTX);
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
  ASSERT_EQ(sim.screens.size(), 2u);
  EXPECT_EQ(screenRow(0, 24), "< More >");
  EXPECT_EQ(screenRow(1, 24), "ed >");
}

TEST_F(ViewerTest, AltXEndsAfterTheCurrentCharacter) {
  writeLog(numberedLines(1, 30));
  sim.answer(ALTX);
  expectCleanEnd(run({"LOG.TXT", "/Pout.prn"}));
  ASSERT_EQ(sim.screens.size(), 1u);  // no wait for a final key
  EXPECT_TRUE(DONE);
  EXPECT_EQ(row(23), "L21");
  EXPECT_EQ(row(24), "");  // the prompt blanked, no "< Finished >"
  // The printer got everything up to the line feed that caused the stop.
  std::vector<BYTE> expected;
  for (int n = 1; n <= 21; ++n) {
    append(expected, text(numberedLines(n, n).substr(0, 3)));
    append(expected, kTextLineEnd);
  }
  EXPECT_EQ(afterBanner(), expected);
}

}  // namespace
