// Runs the viewer in-process on the simulated machine, in a scratch directory that holds
// the test font and the log LOG.TXT, and reads back its screen and printer stream.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/cellscreen.h"
#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"
#include "viewer/zorplog.h"

// The tests read the viewer's state (DONE) by its own names.
using namespace zorplog;

// The user's keys as the program meets them: each wait of the program takes the next
// step, either a group of keys typed at once or a wait that finds no key. The screen is
// kept at each step, while the program waits at a page stop (or at "< Finished >")
// with the prompt standing. With the steps used up, the next wait ends the run as an
// interruption.
class ViewerMachine : public platform::SimMachine {
 public:
  struct Screen {
    std::vector<BYTE> frame;
    WORD x, y;
  };

  void group(const std::vector<WORD>& keys) { steps_.push_back({keys}); }
  void quiet() { steps_.push_back({}); }
  // One key (scan << 8 | character) answering one stop.
  void answer(WORD key) { group({key}); }
  void answerSpaces(int stops) {
    for (int i = 0; i < stops; ++i) answer(' ');
  }

  void waitForEvent(int milliseconds) override {
    if (steps_.empty()) {
      SimMachine::waitForEvent(milliseconds);
      return;
    }
    std::vector<WORD> keys = steps_.front();
    steps_.erase(steps_.begin());
    screens.push_back({frame(), WHEREX, WHEREY});
    if (onWait) onWait();
    for (WORD key : keys) keyboard.push(static_cast<CHAR>(key & 0xFF), static_cast<BYTE>(key >> 8));
  }

  std::vector<Screen> screens;
  // Run at each step, while the program waits (its files written out).
  std::function<void()> onWait;

 private:
  std::vector<std::vector<WORD>> steps_;
};

constexpr WORD ENTER = 13;
constexpr WORD ALTX = SCANALTX << 8;
constexpr WORD F1 = 59 << 8;

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font = testsupport::testFont();
    writeFont();
  }

  void writeFont() { testsupport::writeFile("FONT.DAT", font); }
  void writeLog(const std::string& text) { testsupport::writeFile("LOG.TXT", text); }

  int run(std::vector<std::string> params) {
    sim.setParams(std::move(params));
    return sim.run(zorplog::ZORPLOGMAIN);
  }
  // Replays `log` printing to out.prn with the given third parameter (none when empty),
  // answering `stops` page stops and the final key with a space.
  int replay(const std::string& log, const std::string& third = "", int stops = 0) {
    writeLog(log);
    sim.answerSpaces(stops + 1);
    if (third.empty()) return run({"LOG.TXT", "/Pout.prn"});
    return run({"LOG.TXT", "/Pout.prn", third});
  }
  void expectCleanEnd(int code) {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sim.lastStop, platform::StopKind::Normal);
    EXPECT_EQ(sim.console, (std::vector<std::string>{"ZORP Logfile Viewer", ""}));
    EXPECT_EQ(sim.modes, (std::vector<BYTE>{0x13, 0x03}));
  }

  // --- The screen ---
  static BYTE pixel(const std::vector<BYTE>& frame, int x, int y) { return frame[x + 320 * y]; }
  // The codes the cells of a row show: a blank cell is a space, a cell that shows no
  // glyph in the text colours is '?'; trailing blanks are dropped.
  std::string row(int r, const std::vector<BYTE>& frame) const {
    std::string text;
    for (int c = 1; c <= 53; ++c) {
      std::array<BYTE, 48> cell{};
      for (int k = 0; k < 6; ++k) {
        for (int b = 0; b < 8; ++b)
          cell[8 * k + b] = pixel(frame, 6 * (c - 1) + k, 8 * (r - 1) + b);
      }
      text += decodeCell(cell);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::string row(int r) const { return row(r, sim.frame()); }
  std::string screenRow(std::size_t screen, int r) const {
    if (screen >= sim.screens.size()) return "<no such stop>";
    return row(r, sim.screens[screen].frame);
  }

  // --- The printer stream ---
  std::vector<BYTE> printed() const { return testsupport::readFile("out.prn"); }
  // The image of one character in 9-pin or 24-pin form, from the font.
  std::vector<BYTE> image(CHAR c, bool pins24) const {
    std::vector<BYTE> out = pins24 ? std::vector<BYTE>{0x1B, 0x2A, 0x21, 0x0C, 0x00}
                                   : std::vector<BYTE>{0x1B, 0x4C, 0x0C, 0x00};
    for (int k = 0; k < 6; ++k) {
      BYTE column = reversed(font[6 * c + k]);
      if (pins24) {
        append(out, triple(column));
      } else {
        out.insert(out.end(), {column, column});
      }
    }
    return out;
  }
  std::vector<BYTE> text(const std::string& s, bool pins24 = false) const {
    std::vector<BYTE> out;
    for (char c : s) append(out, image(static_cast<CHAR>(c), pins24));
    return out;
  }
  // What every printed replay begins with: the title line and the empty line.
  std::vector<BYTE> banner(bool pins24 = false) const {
    std::vector<BYTE> out = text("ZORP Logfile Viewer", pins24);
    append(out, kTextLineEnd);
    append(out, kTextLineEnd);
    return out;
  }
  // The printer stream after the banner; fails the test when the banner is not there.
  std::vector<BYTE> afterBanner(bool pins24 = false) const {
    std::vector<BYTE> all = printed();
    std::vector<BYTE> head = banner(pins24);
    if (all.size() < head.size() || !std::equal(head.begin(), head.end(), all.begin())) {
      ADD_FAILURE() << "the printer stream does not begin with the banner";
      return {};
    }
    return std::vector<BYTE>(all.begin() + static_cast<long>(head.size()), all.end());
  }

  static BYTE reversed(BYTE b) {
    BYTE r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<BYTE>(r << 1 | ((b >> i) & 1));
    return r;
  }
  // A flipped column as two 24-dot columns.
  static std::vector<BYTE> triple(BYTE column) {
    unsigned v = 0;
    for (int i = 0; i < 8; ++i) {
      if ((column >> i) & 1) v |= 7u << (3 * i);
    }
    std::vector<BYTE> three{static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8),
                            static_cast<BYTE>(v)};
    std::vector<BYTE> out = three;
    append(out, three);
    return out;
  }
  static void append(std::vector<BYTE>& to, const std::vector<BYTE>& more) {
    to.insert(to.end(), more.begin(), more.end());
  }

  // Line end and line feed after a text line.
  const std::vector<BYTE> kTextLineEnd{0x1B, 0x41, 0x0C, 0x0D, 0x0A};
  const std::vector<BYTE> kGraphicsLineEnd{0x1B, 0x41, 0x08, 0x0D, 0x0A};

  testsupport::ScratchDir dir;
  std::vector<BYTE> font;
  ViewerMachine sim;

 private:
  char decodeCell(const std::array<BYTE, 48>& cell) const {
    if (glyphs_.empty()) {
      for (int code = 0; code < 256; ++code) {
        std::array<BYTE, 48> g{};
        for (int k = 0; k < 6; ++k) {
          for (int b = 0; b < 8; ++b) g[8 * k + b] = (font[6 * code + k] >> b) & 1 ? 7 : 0;
        }
        glyphs_.emplace(g, static_cast<char>(code));
      }
    }
    auto it = glyphs_.find(cell);
    if (it != glyphs_.end()) return it->second;
    for (BYTE p : cell) {
      if (p != 0) return '?';
    }
    return ' ';
  }
  mutable std::map<std::array<BYTE, 48>, char> glyphs_;
};

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Short numbered lines "L01" .. ended by carriage return and line feed.
inline std::string numberedLines(int first, int last) {
  std::string out;
  for (int n = first; n <= last; ++n) {
    out += "L";
    if (n < 10) out += "0";
    out += std::to_string(n) + "\r\n";
  }
  return out;
}
