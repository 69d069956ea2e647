// The built programs in a terminal as people have one: Alt sends ESC while the picture is
// up and the terminal's setting comes back; ALT-X in each form a terminal sends it (ESC x,
// ESC and x typed apart, Alt's 8-bit form where the locale is not UTF-8) ends zorp; a lone
// ESC goes to the calculator; a terminal that is not UTF-8 gets nothing but ASCII.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "faultkit.h"
#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using faults::Line;
using faults::TerminalProcess;
using namespace std::chrono_literals;

class InATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  }
  // zorp in a terminal of its own, its picture up and its line open.
  std::unique_ptr<TerminalProcess> start(Line& line, const std::string& locale = "C.UTF-8") {
    auto zorp = std::make_unique<TerminalProcess>(
        ZORP_PATH, std::vector<std::string>{}, dir.path().string(),
        std::vector<std::string>{"ZORP_VIDEO=terminal", "ZORP_COM1=" + line.path(),
                                 "LC_ALL=" + locale});
    EXPECT_TRUE(line.waitUntilOpened());
    EXPECT_TRUE(zorp->waitForOutput("\x1b[?1049h"));
    return zorp;
  }
  // What zorp sent out of the line within `time`, and what waits there after it (all of
  // it, with a `time` of 0).
  static std::string sentOut(Line& line, std::chrono::milliseconds time) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + time;
    for (;;) {
      bool late = std::chrono::steady_clock::now() >= end;
      pollfd p = {line.master(), POLLIN, 0};
      if (::poll(&p, 1, late ? 0 : 20) <= 0) {
        if (late) break;
        continue;
      }
      char buffer[256];
      ssize_t n = ::read(line.master(), buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
      } else if (late) {
        break;
      }
    }
    return out;
  }
  testsupport::ScratchDir dir;
};

TEST_F(InATerminal, AltXInEachFormEndsZorpAndAltsSettingComesBack) {
  struct Form {
    const char* name;
    const char* locale;
    std::string first, second;  // typed 300 ms apart
  } forms[] = {
      {"ESC x", "C.UTF-8", "\x1bx", ""},
      {"ESC, then x 300 ms later", "C.UTF-8", "\x1b", "x"},
      {"Alt's 8-bit form", "C", "\xf8", ""},
      {"Alt's 8-bit form, capital", "POSIX", "\xd8", ""},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    Line line;
    auto zorp = start(line, form.locale);
    zorp->type(form.first);
    if (!form.second.empty()) {
      std::this_thread::sleep_for(300ms);
      zorp->type(form.second);
    }
    EXPECT_EQ(zorp->wait(), 0);
    std::string out = zorp->output();
    auto on = out.find("\x1b[?1036s\x1b[?1036h");
    ASSERT_NE(on, std::string::npos) << "Alt sends ESC while the picture is up";
    EXPECT_NE(out.find("\x1b[?1036r", on), std::string::npos) << "the terminal's setting back";
    EXPECT_NE(out.find("HP82240 Infrared Printer Emulator"), std::string::npos);
    EXPECT_EQ(sentOut(line, 0ms), "") << "nothing went to the calculator";
  }
}

// In a UTF-8 locale the bytes of "ø" (what a terminal whose Alt is not ESC sends for
// Alt-x) are a character, sent on; so is an ESC that nothing follows within half a second.
TEST_F(InATerminal, ALoneEscAndAUtf8CharacterGoToTheCalculator) {
  Line line;
  auto zorp = start(line);
  zorp->type("\xc3\xb8");
  EXPECT_EQ(sentOut(line, 300ms), "\xc3\xb8");
  zorp->type("\x1b");
  EXPECT_EQ(sentOut(line, 900ms), "\x1b");
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0);
}

// The POSIX locale: the picture, the status line and the console lines in ASCII, and one
// line saying how to get the whole picture.
TEST_F(InATerminal, APosixLocaleGetsPureAscii) {
  for (auto size : {std::pair{80, 24}, {330, 110}}) {
    SCOPED_TRACE(size.first);
    Line line;
    auto zorp = start(line, "C");
    zorp->resize(size.first, size.second);
    // The calculator's symbols (pi, sigma, an arrow, a middle dot) and a graphics block.
    line.send(
        {'Y', '=', 183, 'X', ' ', 135, 133, 141, '\r', '\n', 27, 3, 0xFF, 0x81, 0xFF, '\r', '\n'});
    std::string logged;
    for (int i = 0; i < 500 && !logged.ends_with("FF81FF\r\n"); ++i) {
      std::this_thread::sleep_for(10ms);
      logged = testsupport::readText("ZORP.LOG");
    }
    ASSERT_TRUE(logged.ends_with("FF81FF\r\n")) << logged;
    std::this_thread::sleep_for(200ms);  // a frame or two
    zorp->type("\x1bx");
    EXPECT_EQ(zorp->wait(), 0);
    std::string out = zorp->output();
    for (char c : out) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << out;
    if (size.first == 80) {
      EXPECT_NE(out.find("Y=.X pE>"), std::string::npos) << "the symbols as ASCII";
    }
    std::string note = "Drawn in ASCII (locale ANSI_X3.4-1968)";
    auto said = out.find(note);
    ASSERT_NE(said, std::string::npos);
    // The advice too fits the last row of an 80-column terminal, after its one space: the
    // line as the normal screen gets it.
    auto last = out.rfind(note);
    std::string told = out.substr(last, out.find("\r\n", last) - last);
    EXPECT_NE(told.find("LC_ALL=C.UTF-8"), std::string::npos) << told;
    EXPECT_LE(told.size(), 79u) << told;
    EXPECT_EQ(out.find(note, out.find("\x1b[?1049l") + 1), out.rfind(note))
        << "said once, on the normal screen";
  }
}

// zorplog too, in Braille where it is asked for: the dots become '#', '"' and '.'.
TEST_F(InATerminal, ZorplogInAPosixLocaleDrawsBrailleInAscii) {
  testsupport::writeFile("LOG.TXT", std::string("X: 0 to 6\\pi \\GS\r\n\x1b(Gfx)03FF81FF\r\n"));
  TerminalProcess zorplog(ZORPLOG_PATH, {"LOG.TXT"}, dir.path().string(),
                          {"ZORP_VIDEO=terminal", "ZORP_TERMINAL=braille", "LC_ALL=C"});
  ASSERT_TRUE(zorplog.waitForOutput("\x1b[?1049h"));
  ASSERT_TRUE(zorplog.waitForOutput("#"));  // the block, drawn after the text
  std::this_thread::sleep_for(200ms);       // and "< Finished >" after it
  zorplog.type(" ");
  EXPECT_EQ(zorplog.wait(), 0);
  std::string out = zorplog.output();
  for (char c : out) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << out;
  EXPECT_NE(out.find("Drawn in ASCII"), std::string::npos);
}

}  // namespace
