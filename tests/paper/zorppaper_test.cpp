// The built zorppaper on the sample printouts and on small logs made here: each output
// against what zorplog shows and prints for the same log, the transcript against the
// characters the glyphs show, the PDF's pages, and the ways it can fail.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using testsupport::readFile;
using testsupport::readText;
using testsupport::writeFile;
using namespace std::chrono_literals;

struct Picture {
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  std::vector<BYTE> pixels;  // palette indexes, one byte each
  BYTE at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct Reading {
  const std::vector<BYTE>* bytes;
  std::size_t at;
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* r = static_cast<Reading*>(png_get_io_ptr(png));
  if (r->at + count > r->bytes->size()) png_error(png, "short file");
  std::copy_n(r->bytes->data() + r->at, count, out);
  r->at += count;
}

Picture readPng(const std::string& path) {
  static Picture p;
  static std::vector<BYTE> bytes;
  p = Picture{};
  bytes = readFile(path);
  Reading reading{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << path << " is no PNG";
    return Picture{};
  }
  png_set_read_fn(png, &reading, readBytes);
  png_read_info(png, info);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
  p.width = static_cast<int>(png_get_image_width(png, info));
  p.height = static_cast<int>(png_get_image_height(png, info));
  p.bitDepth = png_get_bit_depth(png, info);
  png_set_packing(png);
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y)
    png_read_row(png, p.pixels.data() + static_cast<std::size_t>(y) * p.width, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return p;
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

class Zorppaper : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(FONT_DAT_PATH, dir.path() / "FONT.DAT"); }

  struct Run {
    int code;
    std::string error;
    std::string output;
  };
  Run run(const std::vector<std::string>& args) {
    Process p(ZORPPAPER_PATH, args, dir.path().string(), {});
    int code = p.wait(30s);
    return {code, p.error(), p.output()};
  }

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

  testsupport::ScratchDir dir;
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
    writeFile("old.png", "an older picture");
    Run r = run(c.args);
    EXPECT_NE(r.code, 0) << c.args[0];
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    EXPECT_EQ(readText("old.png"), "an older picture");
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
  EXPECT_NE(r.code, 0);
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
    EXPECT_EQ(r.code, 2) << (args.empty() ? "(nothing)" : args[0]);
    EXPECT_NE(r.error.find("zorppaper --help"), std::string::npos) << r.error;
  }
  Run help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.output.rfind("Usage: zorppaper [OPTIONS] LOG\n", 0), 0u);
  Run version = run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.output.rfind("zorppaper ", 0), 0u);
}

}  // namespace
