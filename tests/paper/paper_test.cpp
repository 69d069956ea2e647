// zorppaper in-process: its command line, its names and kinds of file, and the progress
// of a run on the simulated machine.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "paper/filekinds.h"
#include "paper/outputfile.h"
#include "paper/png.h"
#include "paper/zorppaper.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"

// While set, renameat2 answers as on a file system without RENAME_NOREPLACE, for the
// outputs' fallback.
bool noReplaceMissing = false;

extern "C" int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                         unsigned flags) noexcept {
  if (noReplaceMissing && (flags & RENAME_NOREPLACE) != 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, flags));
}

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

// What takes an output's name while it is written is looked at again as the open looked:
// replaced only if it could have been then, else kept and the output discarded.
TEST(PaperOutputFile, AFileThatTakesTheNameMeanwhileIsCheckedAsAtTheOpen) {
  namespace fs = std::filesystem;
  testsupport::ScratchDir dir;
  const std::string out = (dir.path() / "out.png").string();
  const std::string picture = "\x89PNG\r\n\x1a\nan older picture";
  const std::string document = "%PDF-1.4\nsomeone's document";
  auto put = [&](const std::string& text) { std::ofstream(out, std::ios::binary) << text; };
  auto replaceBy = [&](const std::string& text) {  // another file under the name
    std::ofstream(out + ".other", std::ios::binary) << text;
    fs::rename(out + ".other", out);
  };
  auto rewrite = [&](const std::string& text) {  // the same file, rewritten
    std::ofstream(out, std::ios::binary | std::ios::trunc) << text;
  };
  struct Case {
    const char* name;
    std::string before;  // the file at the open ("": none)
    std::function<void()> meanwhile;
    bool force;
    std::string error;  // the message's end, "" when written
    std::string after;  // what the name then holds ("": ours)
  };
  const std::string refused =
      "out.png: is a PDF document, not a PNG picture: give --force to "
      "replace it";
  const std::vector<Case> cases = {
      {"nothing, nothing meanwhile", "", [] {}, false, "", ""},
      {"nothing, then a document", "", [&] { put(document); }, false, refused, document},
      {"nothing, then a document, forced", "", [&] { put(document); }, true, "", ""},
      {"nothing, then a picture", "", [&] { put(picture); }, false, "", ""},
      {"nothing, then a directory", "", [&] { fs::create_directory(out); }, false,
       "out.png: is a directory", ""},
      {"a picture, replaced by a document", picture, [&] { replaceBy(document); }, false, refused,
       document},
      {"a picture, replaced by a picture", picture, [&] { replaceBy(picture); }, false, "", ""},
      {"a picture, rewritten in place", picture, [&] { rewrite(document); }, false, "", ""},
      {"a picture, removed", picture, [&] { fs::remove(out); }, false, "", ""},
  };
  for (const bool fallback : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fallback ? ", with no RENAME_NOREPLACE" : ""));
      noReplaceMissing = fallback;
      fs::remove_all(out);
      if (!c.before.empty()) put(c.before);
      std::string error;
      {
        OutputFile file(out, OutputKind::Png, c.force);
        file.write("NEW", 3);
        c.meanwhile();
        try {
          file.finish();
        } catch (const FileError& e) {
          error = e.what();
        }
      }
      if (c.error.empty()) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(testsupport::readText(out), "NEW");
      } else {
        EXPECT_TRUE(error.ends_with(c.error)) << error;
        if (!c.after.empty()) {
          EXPECT_EQ(testsupport::readText(out), c.after);
        }
      }
      std::size_t files = 0;
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
      EXPECT_EQ(files, 1u) << "the temporary file is left behind";
    }
  }
  noReplaceMissing = false;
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
