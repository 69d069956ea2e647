// The built emulator when its serial line goes away under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "faultkit.h"
#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using faults::Line;
using faults::TerminalProcess;
using namespace std::chrono_literals;

class ZorpLineFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  }
  std::unique_ptr<TerminalProcess> start(const std::string& com1) {
    return std::make_unique<TerminalProcess>(
        ZORP_PATH, std::vector<std::string>{}, dir.path().string(),
        std::vector<std::string>{"ZORP_VIDEO=none", "ZORP_COM1=" + com1});
  }
  // Processor time over one second. An idle emulator needs a few hundredths of a core
  // (more in a sanitizer build); one that spins on a dead line takes all of it.
  static double cpuOverASecond(pid_t pid) {
    double before = faults::cpuSeconds(pid);
    std::this_thread::sleep_for(1s);
    return faults::cpuSeconds(pid) - before;
  }
  static constexpr double kSpinning = 0.5;

  testsupport::ScratchDir dir;
};

// The far side of the pseudo-terminal closes: the emulator neither crashes nor spins,
// keeps what it logged, still serves the keyboard and ends on ALT-X.
TEST_F(ZorpLineFaults, LineThatVanishesLeavesTheEmulatorRunning) {
  Line line;
  // Named through a link of its own that goes with the line, so the emulator, which
  // looks for a vanished line again, never finds the pseudo-terminal number reused by
  // another test.
  fs::create_symlink(line.path(), "line");
  auto zorp = start((dir.path() / "line").string());
  ASSERT_TRUE(line.waitUntilOpened());
  line.send({'b', 'e', 'f', 'o', 'r', 'e'});
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 6));
  fs::remove("line");
  line.hangUp();
  EXPECT_LT(cpuOverASecond(zorp->pid()), kSpinning);
  zorp->type("k");  // sent into a line that is gone: dropped
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "before");
}

// With a pseudo-terminal of its own, senders come and go: each one's bytes arrive, and
// between them the emulator idles.
TEST_F(ZorpLineFaults, SendersComeAndGoOnItsOwnPseudoTerminal) {
  auto zorp = start("pty");
  ASSERT_TRUE(zorp->waitForOutput("COM1: /dev/pts/"));
  std::string out = zorp->output();
  auto at = out.find("/dev/pts/");
  std::string path = out.substr(at, out.find_first_not_of("0123456789", at + 9) - at);
  for (std::string text : {"first ", "second"}) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_TRUE(faults::waitForSpeed(fd, B115200));
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    EXPECT_LT(cpuOverASecond(zorp->pid()), kSpinning);
  }
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 12));
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "first second");
}

// Bytes ready on the line the moment zorp opens its port (a file line holds them all):
// with a busy process on zorp's own processor, zorp is often preempted while it programs
// the UART, and a byte is taken in between. None may be lost: the log is the file.
TEST_F(ZorpLineFaults, BytesWaitingAtStartUpAreAllLogged) {
  // An escape first: lost, the block that follows it would be logged as text.
  testsupport::writeFile("data", std::string("\x1b\x03\x01\x80\xff first bytes\r\n"));
  const std::string logged = "\x1b(Gfx)030180FF first bytes\r\n";
  cpu_set_t mine;
  ASSERT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof mine, &mine), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mine)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  std::atomic<bool> busy{true};
  std::thread spinner([&] {
    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
    while (busy.load(std::memory_order_relaxed)) {}
  });
  for (int run = 0; run < 10; ++run) {
    fs::remove("ZORP.LOG");
    // zorp inherits the processor from the thread that starts it.
    ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof one, &one), 0);
    auto zorp = start("data");
    ::pthread_setaffinity_np(::pthread_self(), sizeof mine, &mine);
    bool all = e2e::waitForSize("ZORP.LOG", logged.size(), 10s);
    zorp->type("\x1bx");
    EXPECT_EQ(zorp->wait(), 0);
    EXPECT_TRUE(all) << "run " << run;
    EXPECT_EQ(testsupport::readText("ZORP.LOG"), logged) << "run " << run;
  }
  busy = false;
  spinner.join();
}

}  // namespace
