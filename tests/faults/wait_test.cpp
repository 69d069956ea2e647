// The built programs interrupted while a file call blocks: a FIFO nobody opens or whose
// writer stalls, a printer pipe or pseudo-terminal nobody reads. The signal ends them
// as an interruption (128 + n), never as a failed open and never not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "faultkit.h"
#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using namespace std::chrono_literals;

// Descriptors the test holds open for the length of a case (the far ends of FIFOs,
// pipes and pseudo-terminals, never read).
struct Held {
  std::vector<int> fds;
  ~Held() {
    for (int fd : fds) ::close(fd);
  }
};

struct BlockedCall {
  const char* name;
  const char* program;  // "zorp" or "zorplog"
  int signal;
  // Makes the files in the current directory; returns the program's arguments.
  std::function<std::vector<std::string>(Held&)> prepare;
};

// A log long enough that its printer stream overfills any pipe, with no line ends:
// long lines wrap, and the keys typed answer the page stops.
void writeLongLog() { testsupport::writeFile("LOG.TXT", std::string(400000, 'X')); }

std::vector<std::string> fifoLog(Held&) {
  ::mkfifo("LOG.TXT", 0644);
  return {"LOG.TXT"};
}
std::vector<std::string> fifoFont(Held&) {
  fs::remove("FONT.DAT");
  ::mkfifo("FONT.DAT", 0644);
  testsupport::writeFile("LOG.TXT", std::string("HELLO\r\n"));
  return {"LOG.TXT"};
}
std::vector<std::string> stalledLog(Held& held) {
  ::mkfifo("LOG.TXT", 0644);
  int fd = ::open("LOG.TXT", O_RDWR);
  [[maybe_unused]] ssize_t n = ::write(fd, "HELLO", 5);
  held.fds.push_back(fd);
  return {"LOG.TXT"};
}
std::vector<std::string> fifoPrinter(Held&) {
  testsupport::writeFile("LOG.TXT", std::string("HELLO\r\n"));
  ::mkfifo("out.prn", 0644);
  return {"LOG.TXT", "/Pout.prn"};
}
std::vector<std::string> unreadPty(Held& held) {
  writeLongLog();
  int master = -1, slave = -1;
  char name[128];
  termios raw{};
  cfmakeraw(&raw);
  if (::openpty(&master, &slave, name, &raw, nullptr) != 0) return {};
  held.fds.push_back(master);
  held.fds.push_back(slave);
  return {"LOG.TXT", std::string("/P") + name};
}
std::vector<std::string> fifoZorpLog(Held&) {
  ::mkfifo("ZORP.LOG", 0644);
  return {};
}
std::vector<std::string> fifoZorpFont(Held&) {
  fs::remove("FONT.DAT");
  ::mkfifo("FONT.DAT", 0644);
  return {};
}
std::vector<std::string> fifoSetup(Held&) {
  fs::remove("ZORP.DAT");
  ::mkfifo("ZORP.DAT", 0644);
  return {};
}

class BlockedCallInterrupted : public ::testing::TestWithParam<BlockedCall> {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  }
  testsupport::ScratchDir dir;
};

TEST_P(BlockedCallInterrupted, EndsAsAnInterruption) {
  const BlockedCall& c = GetParam();
  Held held;
  std::vector<std::string> args = c.prepare(held);
  bool viewer = std::string(c.program) == "zorplog";
  Process program(viewer ? ZORPLOG_PATH : ZORP_PATH, args, dir.path().string(),
                  {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"});
  if (viewer) program.type(std::string(20000, ' '));
  std::this_thread::sleep_for(500ms);  // into the call that blocks
  program.signal(c.signal);
  EXPECT_EQ(program.wait(5s), 128 + c.signal);
  EXPECT_EQ(program.error().find("Error"), std::string::npos) << program.error();
  EXPECT_EQ(program.error().find("not found"), std::string::npos) << program.error();
}

// The printer on a pipe nobody reads: standard output (`/P`) held full.
TEST(PrinterPipeInterrupted, EndsAsAnInterruption) {
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  writeLongLog();
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);  // inherited by the program, never read here
  std::string toPipe = "exec \"$0\" \"$@\" >&" + std::to_string(pipe[1]);
  Process zorplog("/bin/sh", {"-c", toPipe, ZORPLOG_PATH, "LOG.TXT", "/P"}, dir.path().string(),
                  {"ZORP_VIDEO=none"});
  ::close(pipe[1]);
  zorplog.type(std::string(20000, ' '));
  std::this_thread::sleep_for(500ms);
  zorplog.signal(SIGTERM);
  EXPECT_EQ(zorplog.wait(5s), 128 + SIGTERM);
  ::close(pipe[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedCallInterrupted,
    ::testing::Values(BlockedCall{"ViewerLogFifoNobodyOpens", "zorplog", SIGTERM, fifoLog},
                      BlockedCall{"ViewerFontFifoNobodyOpens", "zorplog", SIGINT, fifoFont},
                      BlockedCall{"ViewerLogFifoWriterStalls", "zorplog", SIGHUP, stalledLog},
                      BlockedCall{"ViewerPrinterFifoNobodyReads", "zorplog", SIGTERM, fifoPrinter},
                      BlockedCall{"ViewerPrinterPtyNobodyReads", "zorplog", SIGINT, unreadPty},
                      BlockedCall{"EmulatorLogFifoNobodyReads", "zorp", SIGTERM, fifoZorpLog},
                      BlockedCall{"EmulatorFontFifoNobodyOpens", "zorp", SIGHUP, fifoZorpFont},
                      BlockedCall{"EmulatorSetupFifoNobodyWrites", "zorp", SIGINT, fifoSetup}),
    [](const ::testing::TestParamInfo<BlockedCall>& c) { return std::string(c.param.name); });

}  // namespace
