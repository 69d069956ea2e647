// The built emulator under load through a pseudo-terminal: a sender at the highest bit
// rate, and a sender that honours XON/XOFF while the emulator is held up.
//
// ZORP_LOAD_SECONDS (default 5) sets how long the line-rate load runs and
// ZORP_LOAD_FILLS (default 3) how many times the ring is filled; bench/load.sh runs
// them for a minute.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "faultkit.h"
#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using faults::FlowEvent;
using faults::Line;
using faults::Sender;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

constexpr BYTE kXonXoff = 2;
constexpr std::size_t kRingHolds = 4095;  // unread bytes a ring tells apart
constexpr std::size_t kHaltAt = 3841;     // unread bytes at which the sender is halted

class ZorpUnderLoad : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(FONT_DAT_PATH, "FONT.DAT"); }
  std::unique_ptr<Process> start(BYTE flow) {
    testsupport::writeFile("ZORP.DAT", faults::setupAt115200(flow));
    return std::make_unique<Process>(
        ZORP_PATH, std::vector<std::string>{}, dir.path().string(),
        std::vector<std::string>{"ZORP_VIDEO=none", "ZORP_COM1=" + line.path()});
  }
  testsupport::ScratchDir dir;
  Line line;
};

TEST_F(ZorpUnderLoad, HighestBitRateLosesNothing) {
  long seconds = setting("ZORP_LOAD_SECONDS", 5);
  auto stream =
      faults::printerStream(static_cast<std::size_t>(seconds) * faults::kLineBytesPerSecond, 11);
  auto expected = faults::simulatedLog(stream, faults::setupAt115200());
  auto allowed = std::chrono::seconds(2 * seconds + 20);
  auto begin = Clock::now();
  // zorpsend is the sender, on the emulator's own pseudo-terminal, at 115200 baud 8N1.
  testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  testsupport::writeFile("stream.bin", stream);
  Process zorp(ZORP_PATH, {}, dir.path().string(), {"ZORP_VIDEO=none", "ZORP_COM1=pty"});
  ASSERT_TRUE(zorp.waitForError("COM1: /dev/pts/"));
  std::string err = zorp.error();
  auto at = err.find("/dev/pts/");
  std::string path = err.substr(at, err.find('\n', at) - at);
  Process zorpsend(ZORPSEND_PATH, {"--baud", "115200", "--format", "8N1", path, "stream.bin"},
                   dir.path().string(), {});
  ASSERT_EQ(zorpsend.wait(allowed), 0) << zorpsend.error();
  EXPECT_NE(zorpsend.output().find("sent " + std::to_string(stream.size()) + " bytes"),
            std::string::npos)
      << zorpsend.output();
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", expected.size(), allowed)) << fs::file_size("ZORP.LOG");
  double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  zorp.type("\x1bx");
  ASSERT_EQ(zorp.wait(), 0);
  auto log = testsupport::readFile("ZORP.LOG");
  EXPECT_EQ(log.size(), expected.size());
  EXPECT_TRUE(log == expected) << "the log differs from the simulated machine's";
  std::printf("%zu bytes in %.1f s: %.0f bytes/s through the line\n", stream.size(), elapsed,
              static_cast<double>(stream.size()) / elapsed);
}

// Reads the log through a named pipe, so that the test decides when the emulator's log
// writes go through: while it doesn't read, the emulator's main loop stands still as on
// a stalled disk, and the receive interrupt alone fills the ring.
class SlowLog {
 public:
  explicit SlowLog(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ::fcntl(fd_, F_SETPIPE_SZ, 4096);  // the smallest pipe: a hold takes effect soon
    thread_ = std::thread([this] { run(); });
  }
  ~SlowLog() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }
  void pause() { reading_ = false; }
  void resume() { reading_ = true; }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return data_.size();
  }
  // After the writer has closed its end.
  std::vector<BYTE> all() {
    finishing_ = true;
    while (!ended_) std::this_thread::sleep_for(1ms);
    std::lock_guard lock(mutex_);
    return data_;
  }

 private:
  void run() {
    BYTE buffer[1024];
    while (!stopping_ && !ended_) {
      if (!reading_) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      pollfd p = {fd_, POLLIN, 0};
      ::poll(&p, 1, 10);
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard lock(mutex_);
        data_.insert(data_.end(), buffer, buffer + n);
      } else if (n == 0) {
        // No writer: not yet opened, or closed at the end.
        if (finishing_) ended_ = true;
        std::this_thread::sleep_for(1ms);
      }
    }
  }
  int fd_ = -1;
  std::atomic<bool> reading_{true}, stopping_{false}, finishing_{false}, ended_{false};
  std::mutex mutex_;
  std::vector<BYTE> data_;
  std::thread thread_;
};

// Each time the emulator is held, the ring fills: the sender is halted once; once the
// emulator goes on, it is resumed once; nothing is lost. The test's own sender is used
// here: it tells each XOFF and XON apart, where zorpsend counts only halts.
TEST_F(ZorpUnderLoad, XonXoffHaltsAndResumesOncePerFillAndLosesNothing) {
  long fills = setting("ZORP_LOAD_FILLS", 3);
  auto stream = faults::printerStream(static_cast<std::size_t>(fills) * 24000 + 8000, 5);
  auto expected = faults::simulatedLog(stream, faults::setupAt115200(kXonXoff));
  SlowLog log("ZORP.LOG");
  auto zorp = start(kXonXoff);
  ASSERT_TRUE(line.waitUntilOpened());
  Sender sender(line, stream, faults::kLineBytesPerSecond, true);
  sender.start();
  for (long fill = 0; fill < fills; ++fill) {
    SCOPED_TRACE("fill " + std::to_string(fill + 1));
    auto k = static_cast<std::size_t>(2 * fill);
    std::size_t from = sender.sent();
    while (sender.sent() < from + 4000) std::this_thread::sleep_for(5ms);  // flowing freely
    log.pause();
    ASSERT_TRUE(sender.waitForEvents(k + 1, 20s)) << "no XOFF";
    std::this_thread::sleep_for(300ms);  // held: no second XOFF
    EXPECT_EQ(sender.events().size(), k + 1);
    log.resume();
    ASSERT_TRUE(sender.waitForEvents(k + 2, 20s)) << "no XON";
  }
  ASSERT_TRUE(sender.waitUntilDone(60s));
  auto end = Clock::now() + 20s;
  while (log.size() < expected.size() && Clock::now() < end) std::this_thread::sleep_for(10ms);
  zorp->type("\x1bx");
  ASSERT_EQ(zorp->wait(), 0);
  sender.stop();
  auto got = log.all();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the log differs from the simulated machine's";
  auto events = sender.events();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(2 * fills));
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].halt, i % 2 == 0) << i;
  EXPECT_EQ(sender.otherBytes(), "");
}

// Held in its setup screen, the emulator reads nothing while the port stays open: the
// ring fills, the sender is halted once, and no byte comes that the ring can't hold.
TEST_F(ZorpUnderLoad, SetupScreenHaltsTheSenderOnceAndLetsItGoOnAfterwards) {
  auto zorp = start(kXonXoff);
  ASSERT_TRUE(line.waitUntilOpened());
  zorp->type("\x1bs");
  std::this_thread::sleep_for(300ms);  // the setup screen is up well within this
  Sender sender(line, faults::printerStream(20000, 3), faults::kLineBytesPerSecond, true);
  sender.start();
  ASSERT_TRUE(sender.waitForEvents(1, 10s));
  std::this_thread::sleep_for(500ms);
  auto events = sender.events();
  ASSERT_EQ(events.size(), 1u) << "one XOFF per fill";
  EXPECT_TRUE(events[0].halt);
  EXPECT_GE(events[0].sentBefore, kHaltAt);
  EXPECT_LE(sender.sent(), kRingHolds) << "more was sent than the ring holds";
  zorp->type("14");
  // The ring it filled is dropped when the port opens again; the sender is told to go on
  // once, and what it sends from then on is logged.
  ASSERT_TRUE(sender.waitForEvents(2, 10s));
  events = sender.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[1].halt);
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 100));
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0);
  EXPECT_EQ(testsupport::readFile("ZORP.DAT"), (std::vector<BYTE>{0, 3, 1, 7, 0, 0}));
}

}  // namespace
