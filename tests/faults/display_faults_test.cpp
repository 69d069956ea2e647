// The built programs' displays under faults: a terminal of any size, the program stopped
// and continued by job control, the desktop going away under the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "faultkit.h"
#include "harness.h"
#include "testsupport.h"

namespace {

// The display's memory is bounded by its largest picture, not by the terminal: a few
// megabytes, and a sanitizer's shadow memory on top in the checking builds (the
// unbounded display took over a gigabyte at 10000 x 10000).
// A checking build runs many times slower, so there the flood comes at a quarter of the
// line's rate: what is checked is that the display's work stays bounded.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kPeakKilobytes = 512 * 1024;
constexpr int kFloodDivisor = 4;
#else
constexpr long kPeakKilobytes = 64 * 1024;
constexpr int kFloodDivisor = 1;
#endif

namespace fs = std::filesystem;
using faults::Line;
using faults::Sender;
using faults::TerminalProcess;
using namespace std::chrono_literals;

class DisplayFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  }
  // The log is the stream's beginning, every byte of it.
  static void expectPrefix(const std::vector<BYTE>& log, const std::vector<BYTE>& stream) {
    ASSERT_LE(log.size(), stream.size());
    EXPECT_TRUE(std::equal(log.begin(), log.end(), stream.begin()))
        << "the log differs from the stream";
  }
  static long peakKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
  }
  static void expectRestored(TerminalProcess& zorp) {
    termios now = zorp.settings();
    const termios& before = zorp.initialSettings();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    std::string out = zorp.output();
    auto entered = out.rfind("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos);
    EXPECT_NE(out.find("\x1b[?1049l", entered), std::string::npos)
        << "still on the alternate screen";
  }
  testsupport::ScratchDir dir;
};

TEST_F(DisplayFaults, AHugeTerminalNeitherCrashesNorLosesBytes) {
  // Text only: one log byte per byte received, so the log must be the whole stream.
  std::vector<BYTE> stream = faults::printerStream(40000, 11, true);
  Line line;
  TerminalProcess zorp(ZORP_PATH, {}, dir.path().string(),
                       {"ZORP_VIDEO=terminal", "ZORP_COM1=" + line.path()});
  zorp.resize(65535, 65535);
  ASSERT_TRUE(line.waitUntilOpened());
  Sender sender(line, stream, faults::kLineBytesPerSecond / kFloodDivisor, false);
  sender.start();
  ASSERT_TRUE(sender.waitUntilDone(20s * kFloodDivisor));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", stream.size(), 10s));
  zorp.resize(10000, 10000);
  std::this_thread::sleep_for(200ms);
  long peak = peakKilobytes(zorp.pid());
  zorp.type("\x1bx");
  EXPECT_EQ(zorp.wait(), 0);
  sender.stop();
  expectPrefix(testsupport::readFile("ZORP.LOG"), stream);
  EXPECT_EQ(testsupport::readFile("ZORP.LOG").size(), stream.size());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kPeakKilobytes) << "kB at the peak";
  expectRestored(zorp);
}

// The state letter of a process in /proc (R, S, T for stopped ...).
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

bool waitForState(pid_t pid, char state) {
  for (int i = 0; i < 500; ++i) {
    if (processState(pid) == state) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(DisplayFaults, AStopGivesTheTerminalBackAndContinuingRedraws) {
  Line line;
  TerminalProcess zorp(ZORP_PATH, {}, dir.path().string(),
                       {"ZORP_VIDEO=terminal", "ZORP_COM1=" + line.path()});
  ASSERT_TRUE(line.waitUntilOpened());
  ASSERT_TRUE(zorp.waitForOutput("\x1b[?1049h"));
  std::vector<BYTE> text = {'s', 't', 'o', 'p', '\r', '\n'};
  line.send(text);
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", text.size()));

  for (int signal : {SIGTSTP, SIGSTOP}) {
    SCOPED_TRACE(signal == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
    std::size_t before = zorp.output().size();
    zorp.signal(signal);
    ASSERT_TRUE(waitForState(zorp.pid(), 'T'));
    std::this_thread::sleep_for(100ms);
    if (signal == SIGTSTP) {
      // Stopped: the normal screen, the cursor and the terminal's own modes.
      std::string out = zorp.output().substr(before);
      EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
      EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
      EXPECT_NE(out.find("\x1b[?7h"), std::string::npos);
      EXPECT_EQ(zorp.settings().c_lflag, zorp.initialSettings().c_lflag);
    }
    before = zorp.output().size();
    zorp.signal(SIGCONT);
    // Continued: the alternate screen again, cleared and drawn afresh, keys raw again.
    std::string out;
    for (int i = 0; i < 500 && out.find("stop", out.find("\x1b[2J")) == std::string::npos; ++i) {
      std::this_thread::sleep_for(10ms);
      out = zorp.output().substr(before);
    }
    auto entered = out.find("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos);
    EXPECT_NE(out.find("\x1b[2J", entered), std::string::npos);
    EXPECT_NE(out.find("stop", entered), std::string::npos) << "the printout's characters";
    EXPECT_EQ(zorp.settings().c_lflag & ICANON, 0u);
  }
  zorp.type("\x1bx");
  EXPECT_EQ(zorp.wait(), 0);
  expectRestored(zorp);
}

// An X server of the test's own, on a display number it chooses itself (-displayfd), so
// tests that start X servers at the same time never pick the same one. One test's server
// runs at a time (the display checks take the same lock, one for each user): with two
// starting and ending side by side under load, one test's server was seen to go away.
class VirtualDesktop {
 public:
  VirtualDesktop() {
    std::string lock = "/tmp/zorp-tests-xserver-" + std::to_string(::getuid()) + ".lock";
    lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    int told[2];
    if (::pipe(told) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::close(told[0]);
      std::string fd = std::to_string(told[1]);
      // -noreset: no reset when the last client leaves, which would break a connection.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(told[1]);
    // The server writes its display number once it is ready for clients.
    std::string number;
    pollfd ready = {told[0], POLLIN, 0};
    char c = 0;
    while (::poll(&ready, 1, 5000) == 1 && ::read(told[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(told[0]);
    if (!number.empty()) number_ = std::stoi(number);
    for (int i = 0; i < 500 && number_ >= 0 && !up(); ++i) std::this_thread::sleep_for(10ms);
  }
  ~VirtualDesktop() {
    kill();
    if (lock_ >= 0) ::close(lock_);
  }
  bool up() const { return fs::exists("/tmp/.X11-unix/X" + std::to_string(number_)); }
  std::string display() const { return ":" + std::to_string(number_); }
  // The server ends as a killed one does for its clients, but takes its socket and lock
  // away itself: removing them from here could take another test's server's, which may
  // have the number as soon as this one is gone.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int number_ = -1;
  pid_t pid_ = -1;
  int lock_ = -1;
};

bool haveTool(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The desktop going away under a flood: the X server killed, or the window's client
// killed (what `xdotool windowkill` does): a hang-up, the log holds every byte taken.
TEST_F(DisplayFaults, LosingTheWindowIsAHangUp) {
  if (!haveTool("Xvfb") || !haveTool("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  for (bool killServer : {true, false}) {
    SCOPED_TRACE(killServer ? "X server killed" : "window killed");
    fs::remove("ZORP.LOG");
    VirtualDesktop desktop;
    ASSERT_TRUE(desktop.up());
    std::vector<BYTE> stream = faults::printerStream(200000, 5, true);
    Line line;
    e2e::Process zorp(
        ZORP_PATH, {}, dir.path().string(),
        {"ZORP_VIDEO=window", "DISPLAY=" + desktop.display(), "ZORP_COM1=" + line.path()});
    ASSERT_TRUE(line.waitUntilOpened());
    Sender sender(line, stream, faults::kLineBytesPerSecond, false);
    sender.start();
    // Generous limits: a loaded machine may be slow to open the window or to end.
    ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 5000, 30s));
    if (killServer) {
      desktop.kill();
    } else {
      std::string command = "DISPLAY=" + desktop.display() +
                            " xdotool search --name '^zorp' windowkill >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    EXPECT_EQ(zorp.wait(20s), 128 + SIGHUP);
    sender.stop();
    auto log = testsupport::readFile("ZORP.LOG");
    expectPrefix(log, stream);
    std::size_t unread = line.takeUnread().size();
    EXPECT_GE(log.size() + unread + 256 + 16, sender.sent())
        << "log " << log.size() << ", unread " << unread << ", sent " << sender.sent();
    const std::string& error = zorp.error();
    EXPECT_NE(
        error.find("zorp: the window is gone (the X server ended or closed the connection)\n"),
        std::string::npos)
        << error;
    EXPECT_EQ(error.find("XIO"), std::string::npos) << error;
  }
}

// Started from the desktop's menu, a stop on a failure opens a message box with its
// console line once the window has closed, and ends when the person closes the box.
TEST_F(DisplayFaults, AFailedStopFromTheDesktopMenuOpensABox) {
  if (!haveTool("Xvfb") || !haveTool("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  VirtualDesktop desktop;
  ASSERT_TRUE(desktop.up());
  const fs::path home = fs::absolute("home"), folder = home / "zorp";
  fs::create_directories(folder);
  testsupport::writeFile((folder / "ZORP.DAT").string(), faults::setupAt115200());
  fs::create_symlink("../victim", folder / "ZORP.LOG");  // a log it may not write
  Line line;
  e2e::Process zorp(ZORP_PATH, {"--desktop"}, dir.path().string(),
                    {"ZORP_VIDEO=window", "DISPLAY=" + desktop.display(), "HOME=" + home.string(),
                     "ZORP_COM1=" + line.path()});
  // The box's window, found by its title; then closed as a person does, with Enter.
  std::string find = "export DISPLAY=" + desktop.display() +
                     "; for w in $(xdotool search --class '' 2>/dev/null); do"
                     " [ \"$(xdotool getwindowname $w 2>/dev/null)\" = 'zorp stopped' ] &&"
                     " xdotool key --window $w Return && exit 0; done; exit 1";
  bool closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    closed = std::system(find.c_str()) == 0;
    if (!closed) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(closed) << "no box: " << zorp.error();
  EXPECT_EQ(zorp.wait(20s), 5);
  EXPECT_NE(zorp.error().find("Error 5: access denied: ZORP.LOG: a symbolic link to ../victim"),
            std::string::npos)
      << zorp.error();
}

}  // namespace
