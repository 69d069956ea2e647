// The built zorppaper on the sample printouts and on small logs made here: each output
// against what zorplog shows and prints for the same log, the transcript against the
// characters the glyphs show, the PDF's pages, and the ways it can fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "harness.h"
#include "paperfixture.h"
#include "testsupport.h"

namespace {

// A null device of the test's own in DIR where the test may make one (as root, who could
// also replace the system's /dev/null if zorppaper ever renamed over a link's target),
// else /dev/null, which nobody else may replace.
std::string nullDeviceIn(const std::filesystem::path& dir) {
  std::string own = (dir / "null").string();
  if (::mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ||
      std::filesystem::is_character_file(own))
    return own;
  return "/dev/null";
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using testsupport::readFile;
using testsupport::readText;
using testsupport::writeFile;
using namespace std::chrono_literals;

using e2e::Picture;
using paperfixture::readPng;

// An older picture an output replaces: a PNG by its signature.
const std::string kOldPicture = "\x89PNG\r\n\x1a\nan older picture";

// The default PNG (1-bit, dark on white) is the screen-colours one at scale 1 with
// every pixel SCALE x SCALE and every pixel not the background (0) ink (1).
void expectInkOfTheScreen(const Picture& ink, const Picture& screen, int scale) {
  ASSERT_EQ(ink.bitDepth, 1);
  ASSERT_EQ(ink.width, 318 * scale);
  ASSERT_EQ(ink.height, screen.height * scale);
  int wrong = 0;
  for (int y = 0; y < ink.height; ++y) {
    for (int x = 0; x < ink.width; ++x) {
      int want = screen.at(x / scale, y / scale) != 0 ? 1 : 0;
      if (ink.at(x, y) != want && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << x << ", " << y << " is " << int(ink.at(x, y));
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels differ, scale " << scale;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string sample(const std::string& name) {
  return readText(std::string(SAMPLES_DIR) + "/" + name);
}

// The log form of a graphics block of these columns.
std::string block(const std::vector<BYTE>& columns) {
  std::string s = "\x1b(Gfx)";
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(columns.size() % 256));
  s += hex;
  for (BYTE c : columns) {
    std::snprintf(hex, sizeof hex, "%02X", c);
    s += hex;
  }
  return s;
}

class Zorppaper : public paperfixture::PaperTest {
 protected:
  // zorplog's screen at the end of a replay of `log`, and what it printed.
  std::vector<BYTE> viewerScreen(const std::string& log) {
    writeFile("view.log", log);
    Process viewer(ZORPLOG_PATH, {"view.log"}, dir.path().string(),
                   {"ZORP_VIDEO=none", "ZORP_SCREENSHOT=" + (dir.path() / "shot.png").string()});
    viewer.type(" ");
    EXPECT_EQ(viewer.wait(), 0);
    return e2e::readScreenshot((dir.path() / "shot.png").string());
  }
  std::vector<BYTE> viewerPrint(const std::string& log, const std::string& form) {
    writeFile("view.log", log);
    std::vector<std::string> args = {"view.log", "/Pview.prn"};
    if (!form.empty()) args.push_back(form);
    Process viewer(ZORPLOG_PATH, args, dir.path().string(), {"ZORP_VIDEO=none"});
    viewer.type(std::string(4096, ' '));  // every page stop answered, as with yes ' ' |
    EXPECT_EQ(viewer.wait(), 0);
    return readFile("view.prn");
  }

  // The PNG in screen colours at scale 1 has the screen's pixel values: its rows, below
  // zorplog's two banner rows, are what zorplog shows.
  // `width`: the pixel columns compared, where zorplog's "< Finished >" follows on the row.
  void expectPaperIsTheViewersScreen(const std::string& log, int rows, int width = 318) {
    auto screen = viewerScreen(log);
    ASSERT_EQ(screen.size(), 64000u);
    writeFile("paper.log", log);
    ASSERT_EQ(run({"--png", "paper.png", "--screen-colours", "--scale", "1", "paper.log"}).code, 0);
    Picture paper = readPng("paper.png");
    ASSERT_EQ(paper.width, 318);
    ASSERT_EQ(paper.height, 8 * rows);
    for (int y = 0; y < paper.height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(paper.at(x, y), screen[320 * (y + 16) + x]) << "pixel " << x << ", " << y;
      }
    }
  }
};

TEST_F(Zorppaper, EveryOutputOfTheDemoSampleAtOnce) {
  Run r = run({"--png", "demo.png", "--pdf", "demo.pdf", "--text", "demo.txt", "--print",
               "demo.prn", "--paper", "a4", std::string(SAMPLES_DIR) + "/demo.log"});
  ASSERT_EQ(r.code, 0) << r.error;
  EXPECT_EQ(r.error, "");  // standard error is no terminal: no progress bar
  EXPECT_EQ(r.output, "");

  auto text = lines(readText("demo.txt"));
  // 9 + 1 + 5 + 1 + 2 + 8 graphics rows (two Braille lines each) + 1 + 14 character rows.
  ASSERT_EQ(text.size(), 9u + 1 + 5 + 1 + 2 + 16 + 1 + 14);
  EXPECT_EQ(text[0], "Circle, r=2.5:");
  EXPECT_EQ(text[4], "x̄=4.2  σ=1.30384048104");
  EXPECT_EQ(text[7], "α≤ε  Δt≥0  ω≠0  ∞");
  EXPECT_EQ(text[12], "3:          [ 1. 2. 3. ]");
  EXPECT_EQ(text[16], "Y=SIN(X)·EXP(-X/8)");
  EXPECT_EQ(text[18].substr(0, 3), "⡇");  // the plot's left axis
  EXPECT_EQ(text[34], "");
  EXPECT_EQ(text[35], "032  !\"#$%&'()*+,-./");

  Picture png = readPng("demo.png");
  EXPECT_EQ(png.width, 636);
  EXPECT_EQ(png.height, 41 * 16);
  EXPECT_EQ(png.bitDepth, 1);
  EXPECT_EQ(png.at(0, 0), 0);  // white paper at the corner
  ASSERT_EQ(run({"--png", "screen.png", "--screen-colours", "--scale", "1",
                 std::string(SAMPLES_DIR) + "/demo.log"})
                .code,
            0);
  expectInkOfTheScreen(png, readPng("screen.png"), 2);
  EXPECT_FALSE(readFile("demo.prn").empty());
}

TEST_F(Zorppaper, PaperIsWhatTheViewerShowsBelowItsBanner) {
  // Text, symbols and a plot: 19 rows, which zorplog shows on one page.
  expectPaperIsTheViewersScreen(sample("text.log") + sample("plot.log"), 19);
}

TEST_F(Zorppaper, ALogEndingInsideABlockIsDrawnAsTheViewerDrawsIt) {
  std::string log = "AB" + block({0xFF, 0x81, 0x81, 0xFF, 0x18, 0x18});
  log.resize(log.size() - 5);  // two and a half columns short
  // The block ends at pixel 17; zorplog goes on there with "< Finished >".
  expectPaperIsTheViewersScreen(log, 1, 18);
  writeFile("cut.log", log);
  Run r = run({"--text", "cut.txt", "--pdf", "cut.pdf", "--print", "cut.prn", "cut.log"});
  EXPECT_EQ(r.code, 0) << r.error;
  EXPECT_EQ(lines(readText("cut.txt")).size(), 2u);  // a graphics row: two Braille lines
}

TEST_F(Zorppaper, ABlockPastTheRightEdgeMatchesTheScreen) {
  // A block of 256 columns from column 40 runs past the grid onto following pixel rows.
  std::vector<BYTE> wide(256);
  for (int i = 0; i < 256; ++i) wide[i] = static_cast<BYTE>(i);
  expectPaperIsTheViewersScreen(std::string(39, 'x') + block(wide) + "yz\r\n", 2);
}

TEST_F(Zorppaper, PrinterBytesAreWhatZorplogPrintsForTheLogsContent) {
  // zorplog prints its title and an empty line first: the same log after those lines,
  // through zorppaper, gives zorplog's bytes exactly.
  std::string log = sample("demo.log");
  writeFile("banner.log", "ZORP Logfile Viewer\r\n\r\n" + log);
  for (const auto& [form, option] : std::vector<std::pair<std::string, std::string>>{
           {"9", ""}, {"24", "/24"}, {"24T", "/24T"}, {"24G", "/24G"}}) {
    Run r = run({"--print", "paper.prn", "--form", form, "banner.log"});
    ASSERT_EQ(r.code, 0) << r.error;
    EXPECT_EQ(readFile("paper.prn"), viewerPrint(log, option)) << "form " << form;
  }
}

TEST_F(Zorppaper, TranscriptOfTheCharacterSetShowsEachGlyphsCharacter) {
  // What each code's glyph shows: 127 the delete picture, 128..159 the calculator's
  // symbols, from 160 ISO 8859-1 (the blank of 160 reads as a space).
  const char* symbols[32] = {"∠", "x̄", "∇", "√", "∫", "Σ", "▸", "π", "∂", "≤", "≥",
                             "≠", "α", "→", "←", "↓", "↑", "γ", "δ", "ε", "η", "θ",
                             "λ", "ρ", "σ", "τ", "ω", "Δ", "Π", "Ω", "■", "∞"};
  auto expected = [&](int code) -> std::string {
    if (code == 127) return "␡";
    if (code >= 128 && code < 160) return symbols[code - 128];
    if (code == 160) return " ";
    if (code < 128) return std::string(1, static_cast<char>(code));
    return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
  };
  ASSERT_EQ(run({"--text", "charset.txt", std::string(SAMPLES_DIR) + "/charset.log"}).code, 0);
  auto text = lines(readText("charset.txt"));
  ASSERT_EQ(text.size(), 14u);
  for (int row = 0; row < 14; ++row) {
    int first = 32 + 16 * row;
    char head[8];
    std::snprintf(head, sizeof head, "%03d ", first);
    std::string want = head;
    for (int code = first; code < first + 16; ++code) want += expected(code);
    EXPECT_EQ(text[row], want) << "row " << first;
  }

  // The control codes show their control pictures.
  std::string controls;
  for (int code : {0, 1, 7, 8, 9, 12, 26, 31}) {
    char octal[6];
    std::snprintf(octal, sizeof octal, "\\%03o", code);
    controls += octal;
  }
  writeFile("controls.log", controls + "\r\n");
  ASSERT_EQ(run({"--text", "controls.txt", "controls.log"}).code, 0);
  EXPECT_EQ(readText("controls.txt"), "␀␁␇␈␉␌␚␟\n");
}

TEST_F(Zorppaper, GraphicsRowsAreBrailleOrWithNoGraphicsTheirTextOnly) {
  // Column 1 lit in rows 0..3, column 2 in rows 4..7; then text after the block.
  writeFile("g.log", "AB" + block({0x0F, 0xF0}) + "C\r\nDE\r\n");
  ASSERT_EQ(run({"--text", "g.txt", "g.log"}).code, 0);
  auto text = lines(readText("g.txt"));
  ASSERT_EQ(text.size(), 3u);
  // The third cell holds the block: pixels 12, 13 are the 7th Braille character.
  EXPECT_EQ(text[0].substr(6 * 3, 3), "⡇");
  EXPECT_EQ(text[1].substr(6 * 3, 3), "⢸");
  EXPECT_EQ(text[2], "DE");
  for (const auto& line : {text[0], text[1]})
    EXPECT_NE(line.substr(line.size() - 3), "⠀");  // trimmed

  ASSERT_EQ(run({"--text", "g.txt", "--no-graphics", "g.log"}).code, 0);
  EXPECT_EQ(readText("g.txt"), "AB C\nDE\n");
}

TEST_F(Zorppaper, PdfPagesAreCutBetweenRowsOnTheChosenPaper) {
  if (std::string(PDFINFO_PATH).empty()) GTEST_SKIP() << "pdfinfo (poppler-utils) is missing";
  std::string log;
  for (int i = 1; i <= 110; ++i) log += "line " + std::to_string(i) + "\r\n";
  writeFile("long.log", log);
  // A4 holds 58 rows a page, letter 53.
  for (const auto& [paper, pages, size] : std::vector<std::tuple<std::string, int, std::string>>{
           {"a4", 2, "595.276 x 841.89 pts (A4)"}, {"letter", 3, "612 x 792 pts (letter)"}}) {
    ASSERT_EQ(run({"--pdf", "long.pdf", "--paper", paper, "long.log"}).code, 0);
    Process info(PDFINFO_PATH, {"long.pdf"}, dir.path().string(), {});
    ASSERT_EQ(info.wait(), 0);
    EXPECT_NE(info.output().find("Pages:           " + std::to_string(pages) + "\n"),
              std::string::npos)
        << info.output();
    EXPECT_NE(info.output().find("Page size:       " + size), std::string::npos) << info.output();
  }
}

TEST_F(Zorppaper, StandardOutputIsWrittenDirectly) {
  writeFile("s.log", "HELLO\r\n");
  Run r = run({"--text", "-", "s.log"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, "HELLO\n");
}

TEST_F(Zorppaper, ErrorsNameTheFileAndLeaveNoHalfFiles) {
  writeFile("ok.log", "HELLO\r\n");
  fs::create_directory(dir.path() / "adir");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{"--text", "t.txt", "missing.log"}, "zorppaper: missing.log: no such file\n"},
           {{"--png", "adir", "ok.log"}, "zorppaper: adir: is a directory\n"},
           {{"--text", "nodir/t.txt", "ok.log"},
            "zorppaper: nodir/t.txt: cannot write: no such directory\n"},
           {{"--png", "old.png", "--text", "/dev/full", "ok.log"},
            "/dev/full: cannot write: the disk is full\n"},
       }) {
    writeFile("old.png", kOldPicture);
    Run r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    EXPECT_EQ(readText("old.png"), kOldPicture);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
    }
    EXPECT_FALSE(fs::exists(dir.path() / "t.txt"));
  }
}

TEST_F(Zorppaper, AMissingOrShortFontIsNamed) {
  writeFile("ok.log", "HELLO\r\n");
  writeFile("FONT.DAT", std::vector<BYTE>(1000));
  Run r = run({"--text", "t.txt", "ok.log"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.error.find("zorppaper: FONT.DAT: the file is too short\n"), std::string::npos)
      << r.error;
  EXPECT_FALSE(fs::exists(dir.path() / "t.txt"));
  // A font missing here is found beside the built program: tests/e2e (Installed) runs an
  // installed tree without one.
}

TEST_F(Zorppaper, CommandLineMistakesAndHelp) {
  writeFile("ok.log", "HELLO\r\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"ok.log"},
                                             {"--png", "a.png"},
                                             {"--form", "12", "--print", "p", "ok.log"},
                                             {"--scale", "0", "--png", "a.png", "ok.log"},
                                             {"--paper", "a5", "--pdf", "a.pdf", "ok.log"},
                                             {"--text", "-", "--png", "-", "ok.log"},
                                             {"--bogus", "ok.log"}}) {
    Run r = run(args);
    EXPECT_EQ(r.code, 64) << (args.empty() ? "(nothing)" : args[0]);
    EXPECT_NE(r.error.find("zorppaper --help"), std::string::npos) << r.error;
  }
  // The help and the version answer wherever they stand, whatever else is given.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"ok.log", "--bogus", "--help"}, {"--scale", "0", "-h"}}) {
    Run help = run(args);
    EXPECT_EQ(help.code, 0) << args.back();
    EXPECT_EQ(help.output.rfind("Usage: zorppaper [OPTIONS] LOG\n", 0), 0u) << args.back();
    EXPECT_EQ(help.error, "");
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"-V"}, {"--png", "-", "-V"}}) {
    Run version = run(args);
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.output.rfind("zorppaper ", 0), 0u);
  }
}

TEST_F(Zorppaper, EachUsageErrorIsOneLineBeforeAnythingIsWritten) {
  writeFile("ok.log", "HELLO\r\n");
  writeFile("kept", "kept");
  const std::string tryHelp = "Try 'zorppaper --help'.\n";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {{"ok.log", "--png"}, "zorppaper: --png needs a value\n"},
           {{"--bogus", "ok.log"}, "zorppaper: unknown option --bogus\n"},
           {{"-x", "ok.log"}, "zorppaper: unknown option -x\n"},
           {{"--text", "t.txt", ""}, "zorppaper: the log's name is empty\n"},
           // Two outputs into one file, however it is named, new or existing.
           {{"--png", "./x", "--text", "x", "ok.log"},
            "zorppaper: two outputs into one file: ./x and x\n"},
           {{"--png", "x", "--pdf", "x", "ok.log"},
            "zorppaper: two outputs into one file: x and x\n"},
           {{"--text", "kept", "--print", "adir/../kept", "ok.log"},
            "zorppaper: two outputs into one file: kept and adir/../kept\n"},
           {{"--text", "a\033]2;b", "ok.log", "z\x01"}, "zorppaper: one log only: z\\001\n"},
       }) {
    fs::create_directories(dir.path() / "adir");
    Run r = run(c.args);
    EXPECT_EQ(r.code, 64) << c.line;
    EXPECT_EQ(r.error, c.line + tryHelp);
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
    EXPECT_EQ(readText("kept"), "kept");
  }
}

// Writing an output empties it first: the log being read and the font are refused.
TEST_F(Zorppaper, AnOutputThatIsTheLogOrTheFontIsRefused) {
  const std::string log = "HELLO\r\n";
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink("../L", dir.path() / "sub" / "link");
  auto font = readFile("FONT.DAT");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {{"--text", "L", "L"}, "zorppaper: L: is the log\n"},
           {{"--print", "./L", "L"}, "zorppaper: ./L: is the log\n"},
           {{"--pdf", "sub/link", "L"}, "zorppaper: sub/link: is the log\n"},
           {{"--png", "FONT.DAT", "L"}, "zorppaper: FONT.DAT: is the font\n"},
       }) {
    writeFile("L", log);
    Run r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.error, c.message);
    EXPECT_EQ(readText("L"), log);
    EXPECT_EQ(readFile("FONT.DAT"), font);
  }
}

}  // namespace

namespace {

TEST_F(Zorppaper, EachFailureIsOneLineAndLeavesNoFileBehind) {
  writeFile("ok.log", "HELLO\r\n" + block({0xFF, 0x81}) + "\r\n");
  const std::string full = "zorppaper: /dev/full: cannot write: the disk is full\n";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"--png", "/dev/full", "ok.log"}, full},
           {{"--pdf", "/dev/full", "ok.log"}, full},
           {{"--text", "/dev/full", "ok.log"}, full},
           {{"--print", "/dev/full", "ok.log"}, full},
           // A new name and an existing file, both written beside under a name of their own.
           {{"--png", "new.png", "--text", "/dev/full", "ok.log"}, full},
           {{"--pdf", "new.pdf", "--print", "/dev/full", "ok.log"}, full},
           {{"--png", "old.png", "--pdf", "/dev/full", "ok.log"}, full},
           // Control characters in a name are shown, not sent to the terminal.
           {{"--text", "no\033[2Jdir/t.txt", "ok.log"},
            "zorppaper: no\\033[2Jdir/t.txt: cannot write: no such directory\n"},
       }) {
    writeFile("old.png", kOldPicture);
    Run r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.args[1];
    EXPECT_EQ(r.error, c.error) << c.args[1];
    EXPECT_EQ(readText("old.png"), kOldPicture);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"FONT.DAT", "ok.log", "old.png"})) << c.args[1];
  }
}

TEST_F(Zorppaper, AnOutputKeepsTheModeOfTheFileItReplaces) {
  writeFile("ok.log", "HELLO\r\n");
  mode_t mask = ::umask(0);
  ::umask(mask);
  writeFile("private.txt", "old");
  fs::permissions(dir.path() / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
  writeFile("shared.png", kOldPicture);
  fs::permissions(dir.path() / "shared.png", static_cast<fs::perms>(0664));
  ASSERT_EQ(
      run({"--text", "private.txt", "--png", "shared.png", "--pdf", "new.pdf", "ok.log"}).code, 0);
  EXPECT_EQ(readText("private.txt"), "HELLO\n");
  auto mode = [&](const char* name) {
    return static_cast<unsigned>(fs::status(dir.path() / name).permissions() & fs::perms::mask);
  };
  EXPECT_EQ(mode("private.txt"), 0600u);
  EXPECT_EQ(mode("shared.png"), 0664u);
  EXPECT_EQ(mode("new.pdf"), 0666u & ~mask);  // as any file the user makes

  // A read-only file is not replaced.
  fs::permissions(dir.path() / "private.txt", fs::perms::owner_read);
  Run r = run({"--text", "private.txt", "ok.log"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.error, "zorppaper: private.txt: cannot write: permission denied\n");
  EXPECT_EQ(mode("private.txt"), 0400u);
}

// Signals end zorppaper however it waits: exit 128 + n, no output left, nothing told as
// written. The log is a FIFO whose writer sends nothing, so the read blocks.
TEST_F(Zorppaper, ASignalEndsItWhileAReadBlocks) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    fs::remove(dir.path() / "fifo.log");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.log").c_str(), 0600), 0);
    Process p(ZORPPAPER_PATH, {"--text", "out.txt", "--png", "out.png", "fifo.log"},
              dir.path().string(), {});
    // Once zorppaper has the FIFO open for reading, a writer's open succeeds at once.
    int writer = -1;
    for (int i = 0; i < 1000 && writer < 0; ++i) {
      writer = ::open((dir.path() / "fifo.log").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer < 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "HELLO", 5), 5);
    std::this_thread::sleep_for(100ms);  // blocked in the next read, or about to be
    p.signal(number);
    EXPECT_EQ(p.wait(10s), 128 + number) << "signal " << number;
    ::close(writer);
    EXPECT_EQ(p.error(), "");
    EXPECT_FALSE(fs::exists(dir.path() / "out.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "out.png"));
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
  }
}

// A log that keeps coming: zorppaper is busy drawing, not waiting, when the signal comes.
TEST_F(Zorppaper, ASignalEndsItWhileItWorks) {
  ASSERT_EQ(::mkfifo((dir.path() / "busy.log").c_str(), 0600), 0);
  Process p(ZORPPAPER_PATH, {"--png", "out.png", "--text", "out.txt", "busy.log"},
            dir.path().string(), {});
  auto previous = std::signal(SIGPIPE, SIG_IGN);  // the writer learns of the end from EPIPE
  std::thread writer([path = (dir.path() / "busy.log").string()] {
    int fd = ::open(path.c_str(), O_WRONLY);
    std::string lines;
    for (int i = 0; i < 200; ++i)
      lines += "a line that keeps the paper growing " + std::to_string(i) + "\r\n";
    while (fd >= 0 && ::write(fd, lines.data(), lines.size()) > 0) {}
    if (fd >= 0) ::close(fd);
  });
  // The outputs' temporary files are there once the log is open and the signals caught.
  bool started = false;
  for (int i = 0; i < 1000 && !started; ++i) {
    for (const auto& entry : fs::directory_iterator(dir.path()))
      started = started || entry.path().extension() == ".tmp";
    if (!started) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(started);
  std::this_thread::sleep_for(100ms);
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(10s), 128 + SIGTERM);
  // A writer still waiting for a reader is let go.
  int release = ::open((dir.path() / "busy.log").c_str(), O_RDONLY | O_NONBLOCK);
  if (release >= 0) ::close(release);
  writer.join();
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(p.error(), "");
  EXPECT_FALSE(fs::exists(dir.path() / "out.png"));
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
}

// The output is a FIFO whose reader takes nothing: the write blocks once the pipe is full.
TEST_F(Zorppaper, ASignalEndsItWhileAWriteBlocks) {
  std::string log;
  for (int i = 0; i < 4000; ++i)
    log += "a line of the printout, number " + std::to_string(i) + "\r\n";
  writeFile("long.log", log);
  ASSERT_EQ(::mkfifo((dir.path() / "out.fifo").c_str(), 0600), 0);
  int reader = ::open((dir.path() / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Process p(ZORPPAPER_PATH, {"--text", "out.fifo", "long.log"}, dir.path().string(), {});
  // Wait until the pipe is full: the next write blocks.
  int held = 0;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(::ioctl(reader, FIONREAD, &held), 0);
    if (held >= 65536) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(held, 65536);
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(10s), 128 + SIGTERM);
  ::close(reader);
  EXPECT_EQ(p.error(), "");
}

// An output that is a pipe nobody reads yet: zorppaper says it waits, then writes it.
TEST_F(Zorppaper, APipeNobodyReadsYetIsSaidThenWritten) {
  writeFile("t.log", "hello\r\n");
  ASSERT_EQ(::mkfifo((dir.path() / "out.fifo").c_str(), 0600), 0);
  Process p(ZORPPAPER_PATH, {"--text", "out.fifo", "t.log"}, dir.path().string(), {});
  EXPECT_TRUE(p.waitForError("out.fifo is a pipe that nothing reads yet: waiting for a reader\n"))
      << p.error();
  int reader = ::open((dir.path() / "out.fifo").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(reader);
  EXPECT_EQ(p.wait(10s), 0) << p.error();
  EXPECT_EQ(text, "hello\n");
}

TEST_F(Zorppaper, ALogOfOnlyLineEndsStillMakesOneRowOfPaper) {
  writeFile("ends.log", "\r\n\r\n\n");
  Run r = run({"--png", "ends.png", "--text", "ends.txt", "ends.log"});
  ASSERT_EQ(r.code, 0) << r.error;
  Picture png = readPng("ends.png");
  EXPECT_EQ(png.width, 636);
  EXPECT_EQ(png.height, 16);
  EXPECT_EQ(std::count(png.pixels.begin(), png.pixels.end(), 1), 0);
  EXPECT_EQ(readText("ends.txt"), "\n");
}

// The 1-bit picture at other scales, of text, a plot and a block past the right edge
// (the demo's at scale 2 is checked with the other outputs).
TEST_F(Zorppaper, TheInkPictureAtEveryScaleIsTheScreenPicture) {
  std::vector<BYTE> wide(256);
  for (int i = 0; i < 256; ++i) wide[i] = static_cast<BYTE>(i * 37);
  writeFile("p.log", sample("text.log") + sample("plot.log") + std::string(39, 'x') + block(wide) +
                         "yz\r\n");
  ASSERT_EQ(run({"--png", "screen.png", "--screen-colours", "--scale", "1", "p.log"}).code, 0);
  Picture screen = readPng("screen.png");
  ASSERT_EQ(screen.width, 318);
  ASSERT_GT(std::count_if(screen.pixels.begin(), screen.pixels.end(), [](BYTE v) { return v; }),
            1000);
  for (int scale : {1, 3, 7, 16}) {
    ASSERT_EQ(
        run({"--png", "ink.png", "--split", "0", "--scale", std::to_string(scale), "p.log"}).code,
        0);
    expectInkOfTheScreen(readPng("ink.png"), screen, scale);
  }
}

// Stretches of lines that differ between stretches of one printout repeated: the PNG's
// compressor changes its mode at each, and the picture stays the screen's at every
// change. The repeats are found: twice the repetitions cost far less than twice the bytes.
TEST_F(Zorppaper, RepeatedAndVariedStretchesGiveTheSamePictureAndRepeatsCostLittle) {
  auto stretches = [&](int repeats) {
    std::string log;
    for (int s = 0; s < 4; ++s) {
      for (int i = 0; i < 40; ++i) log += "stretch " + std::to_string(s * 1000 + i * 7) + "\r\n";
      for (int i = 0; i < repeats; ++i) log += sample("text.log");
    }
    return log;
  };
  writeFile("mixed.log", stretches(10));
  ASSERT_EQ(run({"--png", "screen.png", "--screen-colours", "--scale", "1", "mixed.log"}).code, 0);
  Picture screen = readPng("screen.png");
  for (int scale : {1, 2, 5}) {
    ASSERT_EQ(
        run({"--png", "ink.png", "--split", "0", "--scale", std::to_string(scale), "mixed.log"})
            .code,
        0);
    expectInkOfTheScreen(readPng("ink.png"), screen, scale);
  }
  ASSERT_EQ(run({"--png", "once.png", "--split", "0", "mixed.log"}).code, 0);
  writeFile("twice.log", stretches(20));
  ASSERT_EQ(run({"--png", "twice.png", "--split", "0", "twice.log"}).code, 0);
  auto once = fs::file_size(dir.path() / "once.png"),
       twice = fs::file_size(dir.path() / "twice.png");
  EXPECT_LT(twice, once * 3 / 2) << once << " bytes, then " << twice;
}

// A block past the right edge on the screen's last row runs on below the grid; the
// scroll moves that into the new last row. The paper never scrolls: no later row shows
// it, in the picture or the transcript.
TEST_F(Zorppaper, NothingAScrollLeavesBehindReachesThePaper) {
  std::string log;
  for (int i = 1; i <= 23; ++i) log += "line " + std::to_string(i) + "\r\n";
  std::vector<BYTE> wide(256, 0xFF);
  log += std::string(39, 'x') + block(wide) + "\r\n";
  for (int i = 1; i <= 30; ++i) log += "after " + std::to_string(i) + "\r\n";
  writeFile("ghost.log", log);
  ASSERT_EQ(run({"--text", "ghost.txt", "--png", "ghost.png", "--screen-colours", "--scale", "1",
                 "ghost.log"})
                .code,
            0);
  auto text = lines(readText("ghost.txt"));
  ASSERT_EQ(text.size(), 23u + 2 + 30);
  for (int i = 1; i <= 30; ++i) EXPECT_EQ(text[24 + i], "after " + std::to_string(i));
  // Below the block's row, only glyphs in the text colour (7) on black.
  Picture png = readPng("ghost.png");
  ASSERT_EQ(png.height, 8 * (24 + 30));
  for (int y = 8 * 24; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) ASSERT_TRUE(png.at(x, y) == 0 || png.at(x, y) == 7) << y;
  }
}

// zorppaper with standard error on a terminal: all it showed there, and its exit code.
std::pair<std::string, int> onTerminal(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = args;
  words.insert(words.begin(), "zorppaper");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {"", -1};
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::execv(ZORPPAPER_PATH, argv.data());
    ::_exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return {shown, -1};
  return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// On a terminal, the progress bar ends at 100%, then its line is cleared for the reports.
TEST_F(Zorppaper, TheProgressBarEndsFullOnATerminal) {
  std::string log;
  for (int i = 0; i < 2000; ++i) log += "line " + std::to_string(i) + "\r\n";
  writeFile("p.log", log);
  auto [shown, code] = onTerminal(dir.path(), {"--text", "p.txt", "p.log"});
  EXPECT_EQ(code, 0) << shown;
  std::size_t full = shown.find("\r[##############################] 100%");
  ASSERT_NE(full, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.rfind("\r\033[K")), "\r\033[Kzorppaper: wrote p.txt\r\n");
  EXPECT_LT(full, shown.rfind("\r\033[K"));

  // A picture in parts: the bar names each part as it is begun, the last line all.
  auto [parts, partsCode] = onTerminal(dir.path(), {"--png", "p.png", "--split", "8000", "p.log"});
  EXPECT_EQ(partsCode, 0) << parts;
  for (const char* part : {"  p.png", "  p-2.png", "  p-3.png", "  p-4.png"})
    EXPECT_NE(parts.find(part), std::string::npos) << part << " in " << parts;
  EXPECT_EQ(parts.substr(parts.rfind("\r\033[K")),
            "\r\033[Kzorppaper: wrote p.png, p-2.png, p-3.png and p-4.png\r\n");
}

}  // namespace

namespace {

class ZorppaperOutputs : public paperfixture::PaperTest {
 protected:
  // zorppaper through a shell in the scratch directory, for redirections.
  Run shell(const std::string& command) {
    e2e::Process p("/bin/sh", {"-c", "exec " + std::string(ZORPPAPER_PATH) + " " + command},
                   dir.path().string(), {});
    int code = p.wait(std::chrono::seconds(30));
    return {code, p.error(), p.output()};
  }
  // zorppaper reading what COMMAND writes into a pipe.
  Run piped(const std::string& command, const std::string& args) {
    e2e::Process p("/bin/sh", {"-c", "(" + command + ") | " + ZORPPAPER_PATH + " " + args},
                   dir.path().string(), {});
    int code = p.wait(std::chrono::seconds(30));
    return {code, p.error(), p.output()};
  }
  bool isLink(const std::string& name) { return fs::is_symlink(dir.path() / name); }
  std::string head(const std::string& name, std::size_t n) { return readText(name).substr(0, n); }
};

// What an output name leads to: a link is written at its target and stays a link; a link
// to a device is written in place; a log's name, and a file of another kind without
// --force, are never replaced and the message says what the file is.
TEST_F(ZorppaperOutputs, LinksLogNamesKindsAndForce) {
  const std::string log = "HELLO\r\n";
  const std::string pdf = "%PDF-1.4\nan older document";
  struct Case {
    std::string name;
    std::function<void()> setUp;
    std::vector<std::string> args;
    int code;
    std::string error;
    std::function<void()> check;
  };
  auto w = [&](const std::string& f, const std::string& t) {
    return [=, this] { writeFile(f, t); };
  };
  std::vector<Case> cases = {
      {"a link to a transcript",
       [&] {
         writeFile("target.txt", "old\n");
         fs::create_symlink("target.txt", dir.path() / "out.txt");
       },
       {"--text", "out.txt", "ok.log"},
       0,
       "",
       [&] {
         EXPECT_TRUE(isLink("out.txt"));
         EXPECT_EQ(readText("target.txt"), "HELLO\n");
       }},
      {"a dangling link",
       [&] { fs::create_symlink("made.txt", dir.path() / "new.txt"); },
       {"--text", "new.txt", "ok.log"},
       0,
       "",
       [&] {
         EXPECT_TRUE(isLink("new.txt"));
         EXPECT_EQ(readText("made.txt"), "HELLO\n");
       }},
      {"a link to a device",
       [&] { fs::create_symlink(nullDeviceIn(dir.path()), dir.path() / "null.png"); },
       {"--png", "null.png", "ok.log"},
       0,
       "",
       [&] {
         fs::path target = fs::read_symlink(dir.path() / "null.png");
         EXPECT_TRUE(target == dir.path() / "null" || target == "/dev/null") << target;
         EXPECT_TRUE(fs::is_character_file(target));
       }},
      {"a log's name",
       w("ZORP.LOG", log),
       {"--png", "ZORP.LOG", "ok.log"},
       1,
       "zorppaper: ZORP.LOG: is named like one of zorp's logs, which zorppaper never replaces: "
       "choose another name\n",
       [&] { EXPECT_EQ(readText("ZORP.LOG"), log); }},
      {"a log's name in another case, forced",
       w("zorp.bak.3", log),
       {"--force", "--text", "zorp.bak.3", "ok.log"},
       1,
       "zorp.bak.3: is named like one of zorp's",
       [&] { EXPECT_EQ(readText("zorp.bak.3"), log); }},
      {"a link to a log's name",
       [&] {
         writeFile("ZORP.BAK", log);
         fs::create_symlink("ZORP.BAK", dir.path() / "l.png");
       },
       {"--png", "l.png", "ok.log"},
       1,
       "l.png: leads to ZORP.BAK, named like one of zorp's logs",
       [&] { EXPECT_EQ(readText("ZORP.BAK"), log); }},
      {"the log named as a later part of the picture, forced",
       w("p-2.png", "ONE\r\nTWO\r\nTHREE\r\n"),
       {"--force", "--png", "p.png", "--split", "8", "--scale", "1", "p-2.png"},
       1,
       "zorppaper: p-2.png: is the log\n",
       [&] {
         EXPECT_EQ(readText("p-2.png"), "ONE\r\nTWO\r\nTHREE\r\n");
         EXPECT_FALSE(fs::exists(dir.path() / "p.png"));
       }},
      {"another output a later part of the picture by another name",
       w("t.log", "ONE\r\nTWO\r\nTHREE\r\n"),
       {"--png", "p.png", "--split", "8", "--scale", "1", "--text", "./p-2.png", "t.log"},
       1,
       "zorppaper: p-2.png: two outputs into one file: a part of the picture and ./p-2.png\n",
       [&] {
         EXPECT_FALSE(fs::exists(dir.path() / "p.png"));
         EXPECT_FALSE(fs::exists(dir.path() / "p-2.png"));
       }},
      {"a file of another kind",
       w("pic.png", pdf),
       {"--png", "pic.png", "ok.log"},
       1,
       "zorppaper: pic.png: is a PDF document, not a PNG picture: give --force to replace it\n",
       [&] { EXPECT_EQ(readText("pic.png"), pdf); }},
      {"a log kept under another name",
       w("old.log", log),
       {"--text", "old.log", "ok.log"},
       1,
       "old.log: is a file of another kind, not a transcript: give --force",
       [&] { EXPECT_EQ(readText("old.log"), log); }},
      {"a transcript replaced by the printer",
       w("t.txt", "text\n"),
       {"--print", "t.txt", "ok.log"},
       1,
       "t.txt: is a transcript, not printer bytes",
       [&] { EXPECT_EQ(readText("t.txt"), "text\n"); }},
      {"--force",
       w("pic.png", pdf),
       {"--force", "--png", "pic.png", "ok.log"},
       0,
       "",
       [&] { EXPECT_EQ(head("pic.png", 4), "\x89PNG"); }},
      {"an empty file",
       w("e.pdf", ""),
       {"--pdf", "e.pdf", "ok.log"},
       0,
       "",
       [&] { EXPECT_EQ(head("e.pdf", 5), "%PDF-"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().filename() != "FONT.DAT") fs::remove_all(entry.path());
    }
    writeFile("ok.log", log);
    c.setUp();
    Run r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.error;
    if (c.error.empty()) {
      EXPECT_EQ(r.error, "");
    } else {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
    c.check();
  }
}

// In a directory anyone may write to (such as /tmp), another user's link is not followed,
// as the kernel follows none through open() with protected_symlinks; the user's own is.
TEST_F(ZorppaperOutputs, AnotherUsersLinkInASharedDirectoryIsNotFollowed) {
  writeFile("L", "HELLO\r\n");
  writeFile("mine.txt", "mine\n");
  fs::create_directory(dir.path() / "shared");
  ASSERT_EQ(::chmod((dir.path() / "shared").c_str(), 01777), 0);
  fs::create_symlink("../mine.txt", dir.path() / "shared" / "theirs.txt");
  fs::create_symlink("../mine.txt", dir.path() / "shared" / "own.txt");
  if (::lchown((dir.path() / "shared" / "theirs.txt").c_str(), ::geteuid() + 1, ::getegid()) != 0)
    GTEST_SKIP() << "a link of another user's needs root";
  Run r = run({"--text", "shared/theirs.txt", "L"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.error.find("shared/theirs.txt: is a link another user made"), std::string::npos)
      << r.error;
  EXPECT_EQ(readText("mine.txt"), "mine\n");
  r = run({"--text", "shared/own.txt", "L"});
  EXPECT_EQ(r.code, 0) << r.error;
  EXPECT_EQ(readText("mine.txt"), "HELLO\n");
}

// Each output replaces what it wrote itself before, whatever the log: a run made again
// is never refused as over a file of another kind.
TEST_F(ZorppaperOutputs, EachOutputReplacesItsOwnEarlierOutput) {
  for (const std::string& log :
       {std::string(), std::string("\n"), std::string("\r\n\r\n"),
        std::string("\n") + block({0xFF, 0x81}) + "\r\n", std::string("HELLO\r\n")}) {
    writeFile("again.log", log);
    for (const char* form : {"9", "24"}) {
      for (int run_ = 0; run_ < 2; ++run_) {
        Run r = run({"--png", "a.png", "--pdf", "a.pdf", "--text", "a.txt", "--print", "a.prn",
                     "--form", form, "again.log"});
        EXPECT_EQ(r.code, 0) << testing::PrintToString(log) << " " << form << ": " << r.error;
      }
    }
  }
}

// Standard output reached through /proc/self/fd/1 is written in place; two outputs into
// it, or the log, are refused.
TEST_F(ZorppaperOutputs, StandardOutputByAnyName) {
  writeFile("L", "HELLO\r\n");
  Run r = shell("--text /proc/self/fd/1 L > o.txt");
  EXPECT_EQ(r.code, 0) << r.error;
  EXPECT_EQ(readText("o.txt"), "HELLO\n");
  EXPECT_FALSE(isLink("o.txt"));

  r = shell("--png /proc/self/fd/1 --text - L > o.txt");
  EXPECT_EQ(r.code, 64);
  EXPECT_NE(r.error.find("two outputs into one file: /proc/self/fd/1 and standard output"),
            std::string::npos)
      << r.error;

  r = run({"--png", "-", "--text", "-", "L"});
  EXPECT_EQ(r.code, 64);
  EXPECT_NE(r.error.find("standard output"), std::string::npos) << r.error;
  EXPECT_EQ(r.error.find("- and -"), std::string::npos) << r.error;

  for (const char* command : {"--text - L >> L", "--text /proc/self/fd/1 L >> L"}) {
    r = shell(command);
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_NE(r.error.find(": is the log"), std::string::npos) << r.error;
    EXPECT_EQ(readText("L"), "HELLO\r\n") << command;
  }
}

TEST_F(ZorppaperOutputs, AReplacedOutputKeepsItsSetgidAndStickyBits) {
  writeFile("L", "HELLO\r\n");
  writeFile("out.png", kOldPicture);
  ASSERT_EQ(::chmod((dir.path() / "out.png").c_str(), 03664), 0);
  ASSERT_EQ(run({"--png", "out.png", "L"}).code, 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "out.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 03664u);
  EXPECT_EQ(head("out.png", 4), "\x89PNG");
}

TEST_F(ZorppaperOutputs, APictureADocumentOrAGzipStreamIsNoLog) {
  for (const std::string& start : {std::string("\x89PNG\r\n\x1a\n"), std::string("%PDF-1.4\n"),
                                   std::string("\x1f\x8b\x08\x00")}) {
    writeFile("in.bin", start + "HELLO\r\n");
    Run r = run({"--text", "-", "in.bin"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.error.find("zorppaper: in.bin: not a log: it is a"), std::string::npos) << r.error;
    EXPECT_EQ(r.output, "");
    // Read through a pipe or a FIFO, it is looked at as it is read.
    r = piped("cat in.bin", "--text - /dev/stdin");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.error.find("zorppaper: /dev/stdin: not a log: it is a"), std::string::npos)
        << r.error;
    EXPECT_EQ(r.output, "");
    fs::remove(dir.path() / "fifo");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    r = piped("cat in.bin > fifo &", "--text - fifo");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.error.find("zorppaper: fifo: not a log: it is a"), std::string::npos) << r.error;
  }
  // A log read through a pipe loses none of what was looked at, even given a byte at a time.
  for (const char* roll : {"", "--roll "}) {
    Run r = piped("printf 'H'; printf 'E'; printf 'LLO\\r\\n'",
                  std::string(roll) + "--text - /dev/stdin");
    EXPECT_EQ(r.code, 0) << roll << r.error;
    EXPECT_EQ(r.output, "HELLO\n") << roll;
  }
  Run r = run({"--png", "ZORP.LOG"});
  EXPECT_EQ(r.code, 64);
  EXPECT_NE(
      r.error.find("no log named: --png took ZORP.LOG as its output, and that is a log's name"),
      std::string::npos)
      << r.error;
}

// A tall picture in parts cut between lines, which together are the one picture.
TEST_F(ZorppaperOutputs, ATallPictureIsWrittenInParts) {
  std::string log;
  for (int i = 0; i < 250; ++i) log += "line " + std::to_string(i) + "\r\n";
  writeFile("t.log", log);
  ASSERT_EQ(run({"--png", "one.png", "--split", "0", "--scale", "1", "t.log"}).code, 0);
  ASSERT_EQ(run({"--png", "p.png", "--split", "800", "--scale", "1", "t.log"}).code, 0);
  Picture one = readPng("one.png");
  ASSERT_GT(one.height, 1600);
  ASSERT_LE(one.height, 2400);
  int y0 = 0;
  for (const char* part : {"p.png", "p-2.png", "p-3.png"}) {
    Picture p = readPng(part);
    EXPECT_EQ(p.height, std::min(800, one.height - y0)) << part;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x)
        ASSERT_EQ(p.at(x, y), one.at(x, y0 + y)) << part << " " << y;
    }
    y0 += p.height;
  }
  EXPECT_EQ(y0, one.height);
  EXPECT_FALSE(fs::exists(dir.path() / "p-4.png"));
  // A shorter run says which later parts an earlier one left, and leaves them to the user;
  // a file of another kind under a part's name is none of them.
  for (const auto& [split, said] : std::vector<std::pair<std::string, std::string>>{
           {"1600", "p-3.png is left from an earlier run: this run's picture is p.png to p-2.png"},
           {"0", "p-2.png to p-3.png are left from an earlier run: this run's picture is p.png"}}) {
    Run r = run({"--png", "p.png", "--split", split, "--scale", "1", "t.log"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.error, "zorppaper: " + said + "\n");
    EXPECT_TRUE(fs::exists(dir.path() / "p-3.png"));
  }
  writeFile("q-2.png", "a note\n");
  Run r = run({"--png", "q.png", "--split", "0", "--scale", "1", "t.log"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.error, "");
  // Standard output gets one picture.
  r = run({"--png", "-", "--split", "800", "--scale", "1", "t.log"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output.size(), fs::file_size(dir.path() / "one.png"));
}

// A part once written holds no descriptor: a picture of more parts than a process may
// open files (a long log at a large scale) is written whole.
TEST_F(ZorppaperOutputs, APictureOfMorePartsThanOpenFilesIsWritten) {
  std::string log;
  for (int i = 0; i < 200; ++i) log += "line " + std::to_string(i) + "\r\n";
  writeFile("t.log", log);
  e2e::Process p("/bin/sh",
                 {"-c", "ulimit -n 32 && exec " + std::string(ZORPPAPER_PATH) +
                            " --png p.png --split 8 --scale 1 t.log"},
                 dir.path().string(), {});
  ASSERT_EQ(p.wait(std::chrono::seconds(30)), 0) << p.error();
  EXPECT_EQ(readPng("p-200.png").height, 8);
  EXPECT_FALSE(fs::exists(dir.path() / "p-201.png"));
}

}  // namespace
