// zorppaper in-process: its command line, its names and kinds of file, and the progress
// of a run on the simulated machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "paper/filekinds.h"
#include "paper/png.h"
#include "paper/zorppaper.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"

namespace {

using namespace zorppaper;

CommandLine read(std::vector<std::string> words) {
  words.insert(words.begin(), "zorppaper");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return readCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(PaperOptions, OutputsAndOptionsAreRead) {
  CommandLine line = read({"--scale", "3", "--png", "out.png", "--text", "-", "--screen-colours",
                           "--split", "0", "--force", "LOG"});
  ASSERT_TRUE(line.options);
  const Options& o = *line.options;
  EXPECT_EQ(o.log, "LOG");
  EXPECT_EQ(o.picture.scale, 3u);
  EXPECT_EQ(o.picture.splitRows, 0u);
  EXPECT_TRUE(o.picture.screenColours);
  EXPECT_TRUE(o.force);
  EXPECT_EQ(o.output(OutputKind::Png), "out.png");
  EXPECT_EQ(o.output(OutputKind::Text), "-");
  EXPECT_FALSE(o.wants(OutputKind::Pdf));
  EXPECT_FALSE(o.wants(OutputKind::Printer));
  EXPECT_EQ(read({"--png", "a.png", "LOG"}).options->picture.splitRows, kDefaultSplitRows);
}

TEST(PaperOptions, HelpAndVersionEndAtOnceWithZero) {
  testing::internal::CaptureStdout();
  CommandLine line = read({"--version"});
  EXPECT_FALSE(line.options);
  EXPECT_EQ(line.exitCode, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("zorppaper ", 0), 0u);
}

TEST(PaperNames, LogsByNameAndPartsOfAPicture) {
  for (const char* name : {"ZORP.LOG", "zorp.log", "dir/ZORP.BAK", "Zorp.Bak.12", "/x/ZORP.BAK.1"})
    EXPECT_TRUE(isLogName(name)) << name;
  for (const char* name : {"ZORP.LOG.png", "ZORP.BAK.", "ZORP.BAK.1x", "MY.LOG", "ZORP.LOG/x"})
    EXPECT_FALSE(isLogName(name)) << name;
  EXPECT_EQ(partName("paper.png", 1), "paper.png");
  EXPECT_EQ(partName("paper.png", 2), "paper-2.png");
  EXPECT_EQ(partName("out/paper", 3), "out/paper-3");
  EXPECT_EQ(partName("a.b/paper", 2), "a.b/paper-2");
  EXPECT_EQ(partName(".png", 2), ".png-2");
  EXPECT_TRUE(isPartName("paper.png", "paper-2.png"));
  EXPECT_TRUE(isPartName("paper.png", "paper-13.png"));
  for (const char* other : {"paper.png", "paper-1.png", "paper-02.png", "paper-x.png",
                            "paper-2.pdf", "paper-.png", "paper-2"})
    EXPECT_FALSE(isPartName("paper.png", other)) << other;
  // Another output named as a part of the picture is refused before anything is written.
  EXPECT_FALSE(read({"--png", "p.png", "--text", "p-3.png", "LOG"}).options);
}

// --roll with --print reads the log twice: the second pass goes on from the first's half,
// never back to the start, and the whole ends at the log's size.
TEST(PaperProgress, TwoPassesRiseToTheWholeLog) {
  testsupport::ScratchDir dir;
  std::filesystem::copy_file(FONT_DAT_PATH, dir.path() / "FONT.DAT");
  std::string log;
  for (int i = 0; i < 6000; ++i) log += "LINE " + std::to_string(i) + "\r\n";
  std::ofstream(dir.path() / "p.log", std::ios::binary) << log;
  std::filesystem::current_path(dir.path());
  static CommandLine line;
  line = read({"--roll", "--print", "p.prn", "--png", "p.png", "p.log"});
  ASSERT_TRUE(line.options);
  static std::vector<unsigned long long> shown;
  static unsigned long long total;
  shown.clear();
  platform::SimMachine sim;
  int code = sim.run([] {
    run(*line.options, [](unsigned long long done, unsigned long long all, const std::string&) {
      shown.push_back(done);
      total = all;
    });
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(total, log.size());
  ASSERT_GT(shown.size(), 4u);
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i], shown[i - 1]) << i;
  EXPECT_EQ(shown.back(), log.size());
  EXPECT_TRUE(std::find(shown.begin(), shown.end(), log.size() / 2) != shown.end());
}

}  // namespace
