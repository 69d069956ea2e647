// The built emulator interrupted by a signal while bytes arrive: the log keeps every
// byte that was received, and the terminal it ran on is left as it was found.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "faultkit.h"
#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using faults::Line;
using faults::Sender;
using faults::TerminalProcess;
using namespace std::chrono_literals;

struct Interruption {
  int signal;
  const char* video;
};

class ZorpInterrupted : public ::testing::TestWithParam<Interruption> {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  }
  testsupport::ScratchDir dir;
};

// The last time `on` appears in `out`, `off` follows it.
::testing::AssertionResult undone(const std::string& out, const std::string& on,
                                  const std::string& off) {
  auto at = out.rfind(on);
  if (at == std::string::npos) return ::testing::AssertionFailure() << "never set";
  if (out.find(off, at) == std::string::npos) return ::testing::AssertionFailure() << "not undone";
  return ::testing::AssertionSuccess();
}

TEST_P(ZorpInterrupted, LogHoldsEveryByteReceivedAndTheTerminalIsRestored) {
  const Interruption& p = GetParam();
  // Text only: one log byte per byte received, so the log's length counts them.
  std::vector<BYTE> stream = faults::printerStream(200000, 7, true);
  Line line;
  TerminalProcess zorp(ZORP_PATH, {}, dir.path().string(),
                       {std::string("ZORP_VIDEO=") + p.video, "ZORP_COM1=" + line.path()});
  ASSERT_TRUE(line.waitUntilOpened());
  Sender sender(line, stream, faults::kLineBytesPerSecond, false);
  sender.start();
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 3000));
  zorp.signal(p.signal);
  EXPECT_EQ(zorp.wait(), 128 + p.signal);
  sender.stop();

  auto log = testsupport::readFile("ZORP.LOG");
  ASSERT_LE(log.size(), sender.sent());
  auto differ = std::mismatch(log.begin(), log.end(), stream.begin());
  EXPECT_TRUE(differ.first == log.end())
      << "the log is the stream's beginning up to byte " << (differ.first - log.begin()) << " of "
      << log.size() << ": log has "
      << testing::PrintToString(std::string(differ.first, std::min(log.end(), differ.first + 12)))
      << ", stream " << testing::PrintToString(std::string(differ.second, differ.second + 12));
  // What the emulator never took is still on the line; the host reads the line up to
  // 256 bytes at a time and hands them over one character time apart, so at most that
  // much (and the few bytes the main loop had not reached) was on its way.
  std::size_t unread = line.takeUnread().size();
  EXPECT_GE(log.size() + unread + 256 + 16, sender.sent())
      << "log " << log.size() << ", unread " << unread << ", sent " << sender.sent();

  termios now = zorp.settings();
  const termios& before = zorp.initialSettings();
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
  if (std::string(p.video) == "terminal") {
    std::string out = zorp.output();
    EXPECT_TRUE(undone(out, "\x1b[?1049h", "\x1b[?1049l")) << "alternate screen";
    EXPECT_TRUE(undone(out, "\x1b[?25l", "\x1b[?25h")) << "cursor";
    EXPECT_TRUE(undone(out, "\x1b[?7l", "\x1b[?7h")) << "line wrap";
  }
}

std::string name(const ::testing::TestParamInfo<Interruption>& info) {
  std::string s = info.param.signal == SIGTERM  ? "SIGTERM"
                  : info.param.signal == SIGINT ? "SIGINT"
                                                : "SIGHUP";
  return s + "_" + info.param.video;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ZorpInterrupted,
    ::testing::Values(Interruption{SIGTERM, "terminal"}, Interruption{SIGINT, "terminal"},
                      Interruption{SIGHUP, "terminal"}, Interruption{SIGTERM, "none"},
                      Interruption{SIGINT, "none"}, Interruption{SIGHUP, "none"}),
    name);

}  // namespace
