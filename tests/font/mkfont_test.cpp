// The mkfont command line: exit status, messages and the file it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixture.h"
#include "fontsource.h"

namespace fs = std::filesystem;
using fonttest::SourceBuilder;

namespace {

// `status` is the exit code, or -1 when the command did not exit normally, for example when a
// signal ended it.
struct RunResult {
  int status;
  std::string err;
};

// Runs mkfont with `args` (already quoted), catching its stderr in `err`.
RunResult run_mkfont(const std::string& args, const fs::path& err) {
  // The command goes through the shell, so the paths are put in single quotes; `args` is pasted in
  // as it is and must be quoted by the caller, as MkfontTest::path does.
  const std::string cmd =
      std::string("'") + MKFONT_PATH + "' " + args + " 2>'" + err.string() + "'";
  // std::system returns a wait status, not the exit code, so it has to be unpacked with the W
  // macros below.
  const int raw = std::system(cmd.c_str());
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text};
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test an empty directory named after it, so files left by an earlier run or another
// test cannot affect the result.
class MkfontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::path(TEST_TMP_DIR) /
        ("mkfont_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // mkfont is run on it.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }
  RunResult mkfont(const std::string& args) const { return run_mkfont(args, dir_ / "stderr.txt"); }
  fs::path dir_;
};

TEST_F(MkfontTest, WritesTheParsedBytes) {
  SourceBuilder b;
  b.blocks[1] = SourceBuilder::block(
      "1 x", {"#.....", "......", "......", "......", "......", "......", "......", ".....#"});
  write("good.txt", b.text());
  const RunResult r = mkfont(path("good.txt") + " " + path("FONT.DAT"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const std::string out = read_all(dir_ / "FONT.DAT");
  const auto parsed = fontsource::parse(b.text());
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(out, std::string(parsed.font.bytes.begin(), parsed.font.bytes.end()));
  // No temporary file may remain beside the output after a successful run.
  EXPECT_FALSE(fs::exists(dir_ / "FONT.DAT.tmp"));
}

TEST_F(MkfontTest, BadSourceFailsWithFileAndLineAndLeavesNoOutput) {
  SourceBuilder b;
  b.blocks[2] = SourceBuilder::block(
      "2 x", {"#.#", "......", "......", "......", "......", "......", "......", "......"});
  write("bad.txt", b.text());
  // A failed run must remove this file too; otherwise a later build step could take the old font
  // for a current one.
  write("FONT.DAT", "stale");  // from an earlier, good build
  const RunResult r = mkfont(path("bad.txt") + " " + path("FONT.DAT"));
  EXPECT_EQ(r.status, 1);
  const std::string where =
      (dir_ / "bad.txt").string() + ":" + std::to_string(fonttest::row_line(2, 0)) + ":";
  EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "FONT.DAT"));
}

// The exit status tells the failures apart: 1 for a source that cannot be read or parsed, 2 for a
// wrong command line.
TEST_F(MkfontTest, UnreadableSourceAndWrongUsageFail) {
  RunResult r = mkfont(path("absent.txt") + " " + path("FONT.DAT"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("absent.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "FONT.DAT"));

  r = mkfont(path("only-one-argument.txt"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
}

}  // namespace
