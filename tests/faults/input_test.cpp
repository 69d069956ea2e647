// The built programs at the end of their key input: a last key that is a lone ESC or an
// unfinished sequence, F12 without a display, a standard input closed at start, and a
// terminal display asked for where there is no terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "faultkit.h"
#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using namespace std::chrono_literals;

const std::string kExitLines = "ZORP Logfile Viewer\n\n";

// Thirty lines: one page stop before the end.
std::string longLog() {
  std::string log;
  for (int i = 1; i <= 30; ++i) log += "LINE " + std::to_string(i) + "\r\n";
  return log;
}

bool screenshotTaken(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".png") return true;
  }
  return false;
}

struct LastKey {
  const char* name;
  std::string keys;  // all of standard input
  int code;
  std::string error;
};

class ZorplogKeysEnd : public ::testing::TestWithParam<LastKey> {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("LOG.TXT", std::string("HELLO\r\n"));
  }
  testsupport::ScratchDir dir;
};

// The final key is delivered whole, then the viewer ends normally; the end of input
// counts only when it waits for a key that will never come.
TEST_P(ZorplogKeysEnd, TheLastKeyIsDeliveredBeforeTheEndOfInput) {
  const LastKey& c = GetParam();
  Process zorplog(ZORPLOG_PATH, {"LOG.TXT", "/Pout.prn"}, dir.path().string(), {"ZORP_VIDEO=none"});
  zorplog.type(c.keys);
  zorplog.closeInput();
  EXPECT_EQ(zorplog.wait(), c.code);
  EXPECT_EQ(zorplog.error(), c.error);
  EXPECT_FALSE(screenshotTaken(dir.path())) << "without a display F12 is a key";
}

INSTANTIATE_TEST_SUITE_P(Cases, ZorplogKeysEnd,
                         ::testing::Values(LastKey{"Space", " ", 0, kExitLines},
                                           LastKey{"LoneEsc", "\x1b", 0, kExitLines},
                                           LastKey{"EscBracket", "\x1b[", 0, kExitLines},
                                           LastKey{"EscO", "\x1bO", 0, kExitLines},
                                           LastKey{"F12", "\x1b[24~", 0, kExitLines},
                                           LastKey{"NoKey", "", 130, ""}),
                         [](const ::testing::TestParamInfo<LastKey>& c) {
                           return std::string(c.param.name);
                         });

// Without a display F12 at a page stop is a key like F11: the next page.
TEST(NoDisplay, F12AtAPageStopIsTheNextPage) {
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  testsupport::writeFile("LOG.TXT", longLog());
  Process zorplog(ZORPLOG_PATH, {"LOG.TXT", "/Pout.prn"}, dir.path().string(), {"ZORP_VIDEO=none"});
  zorplog.type("\x1b[24~");
  // Typed ahead, the final key would be taken as part of the page stop's answer.
  std::this_thread::sleep_for(300ms);
  zorplog.type(" ");
  EXPECT_EQ(zorplog.wait(), 0);
  EXPECT_EQ(zorplog.error(), kExitLines);
  EXPECT_FALSE(screenshotTaken(dir.path()));
}

// A standard input closed at start is the end of input: neither program waits for ever.
TEST(ClosedStandardInput, IsTheEndOfInput) {
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  testsupport::writeFile("LOG.TXT", longLog());
  testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  const std::string closed = "exec \"$0\" \"$@\" <&-";
  Process zorplog("/bin/sh", {"-c", closed, ZORPLOG_PATH, "LOG.TXT", "/Pout.prn"},
                  dir.path().string(), {"ZORP_VIDEO=none"});
  EXPECT_EQ(zorplog.wait(), 130);
  Process zorp("/bin/sh", {"-c", closed, ZORP_PATH}, dir.path().string(),
               {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"});
  EXPECT_EQ(zorp.wait(), 130);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "");
}

// Without a controlling terminal the terminal display can't be drawn: said, then none.
TEST(TerminalDisplay, WithoutATerminalSaysSo) {
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  testsupport::writeFile("LOG.TXT", std::string("HELLO\r\n"));
  Process zorplog("/usr/bin/setsid", {"-w", ZORPLOG_PATH, "LOG.TXT"}, dir.path().string(),
                  {"ZORP_VIDEO=terminal"});
  zorplog.type(" ");
  EXPECT_EQ(zorplog.wait(), 0);
  EXPECT_EQ(zorplog.error(), "ZORP_VIDEO=terminal: no terminal here; using none\n" + kExitLines);
}

}  // namespace
