// The built emulator interrupted by a signal while bytes arrive: the log keeps every
// byte that was received, and the terminal it ran on is left as it was found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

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

// A FIFO has no wire: zorp reads it flat out, and a SIGTERM comes while bytes it has read
// off the FIFO still wait for room in the ring. Every byte read off the FIFO is in the
// log: the log and what is left in the FIFO make up all that was written, in order.
TEST(ZorpInterruptedOnAFifo, EveryByteReadOffTheFifoIsLogged) {
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  ASSERT_EQ(::mkfifo("line", 0600), 0);
  std::string stream;
  for (int k = 0; stream.size() < (8u << 20); ++k) {
    stream += static_cast<char>('A' + k % 26);
    if (k % 60 == 59) stream += "\r\n";
  }
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    fs::remove("ZORP.LOG");
    e2e::Process zorp(ZORP_PATH, {}, dir.path().string(), {"ZORP_VIDEO=none", "ZORP_COM1=line"});
    int writer = ::open("line", O_WRONLY | O_CLOEXEC);  // waits for zorp to open it
    ASSERT_GE(writer, 0);
    std::atomic<std::size_t> written{0};
    std::thread feeder([&] {
      while (written < stream.size()) {
        ssize_t n = ::write(writer, stream.data() + written,
                            std::min<std::size_t>(65536, stream.size() - written));
        if (n <= 0) break;  // zorp closed its end
        written += static_cast<std::size_t>(n);
      }
    });
    ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 200000 + 100000 * run, 20s));
    zorp.signal(SIGTERM);
    EXPECT_EQ(zorp.wait(), 128 + SIGTERM);
    feeder.join();
    // What zorp never read is still in the FIFO while this end is open.
    std::string unread;
    int reader = ::open("line", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    char buffer[65536];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
      unread.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(reader);
    ::close(writer);
    std::string log = testsupport::readText("ZORP.LOG");
    ASSERT_TRUE(stream.compare(0, log.size(), log) == 0) << "the log is the stream's beginning";
    EXPECT_EQ(log.size() + unread.size(), written.load())
        << "log " << log.size() << ", left in the FIFO " << unread.size();
    EXPECT_TRUE(stream.compare(log.size(), unread.size(), unread) == 0);
  }
}

}  // namespace
