// zorppaper in-process: its outputs as sinks and its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paper/zorppaper.h"

namespace {

using namespace zorppaper;

// The command line read afresh: READOPTIONS clears the options of an earlier one.
int readOptions(std::vector<std::string> words) {
  std::vector<char*> argv;
  static std::vector<std::string> kept;
  kept = std::move(words);
  kept.insert(kept.begin(), "zorppaper");
  for (std::string& w : kept) argv.push_back(w.data());
  argv.push_back(nullptr);
  return READOPTIONS(static_cast<int>(kept.size()), argv.data());
}

TEST(PaperSinks, EveryOutputHasOneSinkWithAStartAndAnEnd) {
  int seen[OUTPUTKINDS] = {};
  for (const SINK& S : SINKS) {
    ++seen[S.KIND];
    EXPECT_NE(S.START, nullptr);
    EXPECT_NE(S.END, nullptr);
    // The printer is fed character by character; every other output takes the rows.
    EXPECT_EQ(S.ROW == nullptr, S.KIND == PRINTOUTPUT);
  }
  for (int count : seen) EXPECT_EQ(count, 1);
}

TEST(PaperOptions, OutputsAndOptionsAreRead) {
  ASSERT_EQ(
      readOptions({"--scale", "3", "--png", "out.png", "--text", "-", "--screen-colours", "LOG"}),
      RUNPROGRAM);
  EXPECT_EQ(LOGNAME, "LOG");
  EXPECT_EQ(SCALE, 3);
  EXPECT_TRUE(SCREENCOLOURS);
  EXPECT_TRUE(OUTPUTS[PNGOUTPUT].WANTED);
  EXPECT_EQ(OUTPUTS[PNGOUTPUT].NAME, "out.png");
  EXPECT_EQ(OUTPUTS[TEXTOUTPUT].NAME, "-");
  EXPECT_FALSE(OUTPUTS[PDFOUTPUT].WANTED);
  EXPECT_FALSE(OUTPUTS[PRINTOUTPUT].WANTED);
}

TEST(PaperOptions, HelpAndVersionEndAtOnceWithZero) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(readOptions({"--version"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("zorppaper ", 0), 0u);
}

}  // namespace
