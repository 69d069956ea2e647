// zorppaper --roll as a user runs it: small received streams, logged by the emulator
// itself on the simulated machine, printed on the printer's own paper and held dot by
// dot against the paper each should give; a log zorp wrote for a sender that used
// expanded and underlined print; the outputs and options around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "paperfixture.h"
#include "simulatedzorp.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using testsupport::readFile;
using testsupport::readText;
using testsupport::writeFile;
using namespace std::chrono_literals;

constexpr int kDots = 168;
constexpr BYTE kBack = 0, kText = 7, kGraphics = 15;  // the screen colours' values

std::string esc(int code) { return {'\x1b', static_cast<char>(code)}; }

const std::vector<BYTE>& font() {
  static const std::vector<BYTE> bytes = readFile(FONT_DAT_PATH);
  return bytes;
}

// The paper a stream should give, line by line: 8 rows of 168 dots in screen colours.
class Roll {
 public:
  // A character: its glyph's 6 columns and a blank column, each twice when expanded, the
  // bottom dot of each set when underlined.
  Roll& code(int c, bool expanded = false, bool underline = false) {
    for (int k = 0; k < 7; ++k) {
      BYTE dots = k < 6 ? font()[6 * c + k] : 0;
      if (underline) dots |= 0x80;
      put(dots, kText);
      if (expanded) put(dots, kText);
    }
    return *this;
  }
  Roll& text(const std::string& s, bool expanded = false, bool underline = false) {
    for (char c : s) code(static_cast<BYTE>(c), expanded, underline);
    return *this;
  }
  Roll& columns(const std::vector<BYTE>& dots) {
    for (BYTE d : dots) put(d, kGraphics);
    return *this;
  }
  Roll& end() {
    lines_.push_back(line_);
    line_.fill(kBack);
    x_ = 0;
    return *this;
  }
  int height() const { return 8 * static_cast<int>(lines_.size()); }
  BYTE at(int x, int y) const { return lines_[y / 8][(y % 8) * kDots + x]; }

 private:
  void put(BYTE dots, BYTE colour) {
    ASSERT_LT(x_, kDots) << "the expected line is too long";
    for (int y = 0; y < 8; ++y) {
      if ((dots >> y) & 1) line_[y * kDots + x_] = colour;
    }
    ++x_;
  }
  std::array<BYTE, 8 * kDots> line_ = {};
  std::vector<std::array<BYTE, 8 * kDots>> lines_;
  int x_ = 0;
};

using e2e::Picture;
using paperfixture::readPng;

// The log the emulator writes when it receives `stream`, then ALT-X: zorp itself on the
// simulated machine, in a directory of its own.
std::string zorpLog(const std::string& stream) {
  return e2e::simulatedZorp(FONT_DAT_PATH, stream).log;
}

class Roll168 : public paperfixture::PaperTest {
 protected:
  // The roll of `log` in screen colours at scale 1 is `want`, dot for dot.
  void expectRoll(const std::string& log, const Roll& want, const std::string& name) {
    writeFile("roll.log", log);
    Run r = run({"--roll", "--png", "roll.png", "--screen-colours", "--scale", "1", "--text",
                 "roll.txt", "roll.log"});
    ASSERT_EQ(r.code, 0) << name << ": " << r.error;
    Picture paper = readPng("roll.png");
    ASSERT_EQ(paper.width, kDots) << name;
    ASSERT_EQ(paper.height, want.height()) << name;
    for (int y = 0; y < paper.height; ++y) {
      for (int x = 0; x < kDots; ++x) {
        ASSERT_EQ(paper.at(x, y), want.at(x, y))
            << name << ": dot " << x << " of line " << y / 8 << ", row " << y % 8;
      }
    }
  }
};

struct Case {
  const char* name;
  std::string stream;
  std::function<void(Roll&)> paper;
  const char* text;  // the transcript, or null where it is not checked
};

// 256 letters, and them 24 to a line.
const std::string kLetters256 = [] {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}();
const std::string kLetters256Lines = [] {
  std::string s;
  for (int i = 0; i < 256; ++i) s += kLetters256.substr(i, 1) + (i % 24 == 23 ? "\n" : "");
  return s + "\n";
}();
// 166 columns of the top and bottom dot, as Braille: 83 characters of dots 1 and 4, then
// 83 of dots 7 and 8.
const std::string kFullWidthBraille = [] {
  std::string s;
  for (int i = 0; i < 83; ++i) s += "\u2809";
  s += "\n";
  for (int i = 0; i < 83; ++i) s += "\u28C0";
  return s + "\n";
}();

TEST_F(Roll168, EachRuleOfThePrinterOnItsOwnStream) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::vector<Case> cases = {
      {"characters of 7 dots", "AB\r\n", [](Roll& r) { r.text("AB").end(); }, "AB\n"},
      {"each logged code its byte: a named code, an octal code, a backslash as itself",
       "\x87\x1a\\A\r\n", [](Roll& r) { r.code(135).code(26).text("\\A").end(); }, "π␚\\A\n"},
      {"24 characters a line, the 25th wraps whole", alphabet.substr(0, 25) + "\r\n",
       [&](Roll& r) { r.text(alphabet.substr(0, 24)).end().text("Y").end(); },
       "ABCDEFGHIJKLMNOPQRSTUVWX\nY\n"},
      {"a character that does not fit whole goes to the next line",
       alphabet.substr(0, 23) + esc(2) + "\x81\x81" + "Z\r\n",
       [&](Roll& r) {
         r.text(alphabet.substr(0, 23)).columns({0x81, 0x81}).end().text("Z").end();
       },
       nullptr},
      {"expanded print: 14 dots, 12 a line", esc(253) + "ABCDEFGHIJKLM" + esc(252) + "N\r\n",
       [](Roll& r) { r.text("ABCDEFGHIJKL", true).end().text("M", true).text("N").end(); },
       "ABCDEFGHIJKL\nMN\n"},
      {"underline: characters only, not graphics",
       "A" + esc(251) + "B " + esc(3) + "\x01\x01\x01" + "C" + esc(250) + "D\r\n",
       [](Roll& r) {
         r.text("A").text("B ", false, true).columns({1, 1, 1}).text("C", false, true);
         r.text("D").end();
       },
       nullptr},
      {"graphics columns beside text, bit 0 the top dot",
       "A" + esc(4) + "\x01\x02\x04\x80" + "B\r\n",
       [](Roll& r) {
         r.text("A").columns({0x01, 0x02, 0x04, 0x80}).text("B").end();
       },
       nullptr},
      {"a graphics line in the transcript is Braille", esc(4) + "\x0f\xf0\x0f\xf0\r\n",
       [](Roll& r) {
         r.columns({0x0F, 0xF0, 0x0F, 0xF0}).end();
       },
       "⡇⡇\n⢸⢸\n"},
      {"graphics columns past dot 168 dropped, the next character on a new line",
       alphabet.substr(0, 23) + esc(10) + std::string(10, '\xff') + "Z\r\n",
       [&](Roll& r) {
         r.text(alphabet.substr(0, 23)).columns(std::vector<BYTE>(7, 0xFF)).end();
         r.text("Z").end();
       },
       nullptr},
      {"LF, CR and CR LF each end one line; an empty line is blank", "A\rB\nC\r\n\nD\n\rE",
       [](Roll& r) {
         r.text("A").end().text("B").end().text("C").end().end();
         r.text("D").end().end().text("E").end();
       },
       "A\nB\nC\n\nD\n\nE\n"},
      {"reset: modes off, the unprinted line dropped",
       "AB" + esc(253) + esc(251) + "C" + esc(255) + "D\r\n", [](Roll& r) { r.text("D").end(); },
       "D\n"},
      {"character sets, ESC 0 and 167 to 247 print nothing; the next byte is input",
       "A" + esc(248) + "B" + esc(249) + "C" + esc(167) + "D" + esc(247) + "E" +
           std::string("\x1b\0F\r\n", 5),
       [](Roll& r) { r.text("ABCDEF").end(); }, "ABCDEF\n"},
      {"self test: 32 to 255, 24 a line, in the modes in force", esc(251) + esc(254) + "!",
       [](Roll& r) {
         for (int c = 32; c <= 255; ++c) {
           r.code(c, false, true);
           if ((c - 31) % 24 == 0) r.end();
         }
         r.end().text("!", false, true).end();
       },
       nullptr},
      {"a log cut inside a block gives the columns up to the cut", "AB" + esc(5) + "\x01\x02",
       [](Roll& r) {
         r.text("AB").columns({1, 2}).end();
       },
       nullptr},
      {"an empty log is one blank line", "", [](Roll& r) { r.end(); }, "\n"},
      {"ESC 166 and 166 columns: a full-width graphics line, not text",
       esc(166) + std::string(166, '\x81') + "\r\n",
       [](Roll& r) { r.columns(std::vector<BYTE>(166, 0x81)).end(); }, kFullWidthBraille.c_str()},
      {"a block of count 0: ESC 0 prints nothing, its 256 data bytes print as characters",
       esc(0) + kLetters256,
       [](Roll& r) {
         for (int i = 0; i < 256; ++i) {
           r.code(kLetters256[i]);
           if (i % 24 == 23) r.end();
         }
         r.end();
       },
       kLetters256Lines.c_str()},
  };
  for (const Case& c : cases) {
    Roll want;
    c.paper(want);
    expectRoll(zorpLog(c.stream), want, c.name);
    if (c.text) {
      EXPECT_EQ(readText("roll.txt"), c.text) << c.name;
    }
  }
}

// zorp's log of a sender that resets the printer, then prints a heading in expanded
// print, an underlined word and a total in both. The reset's ESC 255 began a graphics
// block on the screen, so the whole printout is in the log as that block's data.
constexpr const char* kReceiptLog =
    "\x1b(Gfx)FF1BFD524543454950541BFC0D0A1BFB4974656D1BFA2020202020202020507269636"
    "50D0A5465612020202020202020202020202020322E35300D0A1BFB1BFD53554D20322E35301BF"
    "A1BFC0D0A";

TEST_F(Roll168, ALogZorpWroteForExpandedAndUnderlinedPrint) {
  const std::string stream = esc(255) + esc(253) + "RECEIPT" + esc(252) + "\r\n" + esc(251) +
                             "Item" + esc(250) + "        Price\r\nTea              2.50\r\n" +
                             esc(251) + esc(253) + "SUM 2.50" + esc(250) + esc(252) + "\r\n";
  EXPECT_EQ(zorpLog(stream), kReceiptLog);  // the emulator still writes it so
  Roll want;
  want.text("RECEIPT", true).end();
  want.text("Item", false, true).text("        Price").end();
  want.text("Tea              2.50").end();
  want.text("SUM 2.50", true, true).end();
  expectRoll(kReceiptLog, want, "receipt");
  EXPECT_EQ(readText("roll.txt"), "RECEIPT\nItem        Price\nTea              2.50\nSUM 2.50\n");

  // The screen's paper of the same log: one row, the block's columns.
  ASSERT_EQ(run({"--text", "screen.txt", "roll.log"}).code, 0);
  EXPECT_EQ(readText("screen.txt").find("RECEIPT"), std::string::npos);
}

TEST_F(Roll168, PngPdfAndPrinterOutputs) {
  writeFile("r.log", zorpLog("HELLO\r\n" + esc(253) + "BIG\r\n"));
  Run r = run({"--roll", "--png", "r.png", "--scale", "3", "--pdf", "r.pdf", "--paper", "a4",
               "--print", "roll.prn", "r.log"});
  ASSERT_EQ(r.code, 0) << r.error;
  EXPECT_EQ(r.error, "");
  Picture png = readPng("r.png");
  EXPECT_EQ(png.width, 3 * kDots);
  EXPECT_EQ(png.height, 3 * 8 * 2);
  EXPECT_EQ(png.bitDepth, 1);
  EXPECT_EQ(png.at(png.width - 1, 0), 0);  // white paper right of the text
  // The printer keeps the screen's form: the same bytes as without --roll.
  ASSERT_EQ(run({"--print", "screen.prn", "r.log"}).code, 0);
  EXPECT_FALSE(readFile("roll.prn").empty());
  EXPECT_EQ(readFile("roll.prn"), readFile("screen.prn"));

  if (std::string(PDFINFO_PATH).empty()) GTEST_SKIP() << "pdfinfo (poppler-utils) is missing";
  Process info(PDFINFO_PATH, {"r.pdf"}, dir.path().string(), {});
  ASSERT_EQ(info.wait(), 0);
  EXPECT_NE(info.output().find("Pages:           1\n"), std::string::npos) << info.output();
  EXPECT_NE(info.output().find("595.276 x 841.89 pts (A4)"), std::string::npos) << info.output();
  // The page's text is the printer's characters, line by line, as the transcript has them.
  Process text(PDFTOTEXT_PATH, {"-raw", "r.pdf", "-"}, dir.path().string(), {});
  ASSERT_EQ(text.wait(), 0);
  EXPECT_EQ(text.output(), "HELLO\nBIG\n\f");
}

TEST_F(Roll168, WhatTheRollNeedsAndNoGraphics) {
  writeFile("g.log", zorpLog("AB" + esc(2) + "\x0f\xf0" + "C\r\n"));
  Run r = run({"--roll", "--print", "p.prn", "g.log"});
  EXPECT_EQ(r.code, 64);
  EXPECT_NE(r.error.find("--roll is for --png, --pdf and --text"), std::string::npos) << r.error;
  EXPECT_FALSE(fs::exists(dir.path() / "p.prn"));

  // With --print the log is read twice, which a pipe cannot give.
  r = run({"--roll", "--png", "g.png", "--print", "p.prn", "/dev/stdin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.error.find("zorppaper: /dev/stdin: not a regular file"), std::string::npos)
      << r.error;
  EXPECT_FALSE(fs::exists(dir.path() / "g.png"));
  EXPECT_FALSE(fs::exists(dir.path() / "p.prn"));

  ASSERT_EQ(run({"--roll", "--no-graphics", "--text", "g.txt", "g.log"}).code, 0);
  EXPECT_EQ(readText("g.txt"), "ABC\n");
}

}  // namespace
