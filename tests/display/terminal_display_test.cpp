// The terminal display on a pseudo-terminal: a picture its frame pacing holds back is
// reported as due, so that an idle wait ends in time to draw it, and only while one is;
// the terminal's title carries the line and the keys while the picture is up; Alt sends
// ESC while the picture is up, and the terminal's own setting comes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios.h"
#include "platform/host/displays/display.h"

namespace {

// A terminal nobody looks at: what the display writes is read and kept.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ::ioctl(slave_, TIOCSWINSZ, &size);
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!done_) {
        pollfd p = {master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  ~Terminal() {
    done_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  int fd() const { return slave_; }
  // What the display wrote, once nothing more arrives for a moment.
  std::string output() {
    std::size_t size = static_cast<std::size_t>(-1);
    for (int i = 0; i < 500; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard lock(mutex_);
      if (output_.size() == size) break;
      size = output_.size();
    }
    std::lock_guard lock(mutex_);
    return output_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::string output_;
  std::thread reader_;
};

TEST(TerminalDisplay, AHeldBackPictureIsDueWithinAFrame) {
  Terminal terminal;
  ASSERT_GE(terminal.fd(), 0);
  auto display = platform::makeTerminalDisplay(terminal.fd());
  std::vector<BYTE> frame(65536, 15);
  display->modeChanged(MODEGRAPHICS);
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(display->msUntilFrameDue(), -1);
  frame[0] = 0;
  auto before = std::chrono::steady_clock::now();
  display->present(frame.data(), MODEGRAPHICS);  // too soon after the last picture
  int due = display->msUntilFrameDue();
  // On a loaded machine the second picture may come a whole frame later and be drawn.
  if (due < 0 && std::chrono::steady_clock::now() - before > std::chrono::milliseconds(30)) {
    GTEST_SKIP() << "no picture was held back";
  }
  EXPECT_GE(due, 0);
  EXPECT_LE(due, 34);
  std::this_thread::sleep_for(std::chrono::milliseconds(due + 2));
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(display->msUntilFrameDue(), -1);
  // Nothing is held back while the picture is not shown.
  display->present(frame.data(), MODEGRAPHICS);
  display->modeChanged(MODETEXT);
  display->present(frame.data(), MODETEXT);
  EXPECT_EQ(display->msUntilFrameDue(), -1);
  display->restore();
}

TEST(TerminalDisplay, TheTitleCarriesTheLineAndTheKeysAndIsGivenBack) {
  Terminal terminal;
  ASSERT_GE(terminal.fd(), 0);
  auto display = platform::makeTerminalDisplay(terminal.fd());
  std::string program = program_invocation_short_name;
  const std::string push = "\x1b[22;0t", pop = "\x1b[23;0t";
  auto title = [](const std::string& text) { return "\x1b]2;" + text + "\x07"; };
  auto count = [](const std::string& out, const std::string& what) {
    int n = 0;
    for (auto at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
    return n;
  };
  display->setKeys("ALT-S setup, ALT-X quit");
  std::vector<BYTE> frame(65536, 0);
  display->modeChanged(MODEGRAPHICS);
  display->present(frame.data(), MODEGRAPHICS);
  display->setStatus("COM1 /dev/pts/3\x1b 9600 8N1");  // a control character is no command
  const std::string full = program + " - COM1 /dev/pts/3? 9600 8N1 - ALT-S setup, ALT-X quit";
  std::string out = terminal.output();
  // Saved once, then set whenever it changes.
  EXPECT_EQ(count(out, push), 1);
  auto first = out.find(title(program + " - ALT-S setup, ALT-X quit"));
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_LT(out.find(push), first);
  EXPECT_NE(out.find(title(full), first), std::string::npos);
  EXPECT_EQ(count(out, pop), 0);
  // A stop gives the old title back; continuing sets ours again.
  display->suspend();
  display->resume();
  display->present(frame.data(), MODEGRAPHICS);
  out = terminal.output();
  auto popped = out.find(pop);
  ASSERT_NE(popped, std::string::npos);
  EXPECT_NE(out.find(push, popped), std::string::npos);
  EXPECT_NE(out.find(title(full), popped), std::string::npos);
  // At exit, given back for good, and just once.
  display->restore();
  display->restore();
  out = terminal.output();
  EXPECT_EQ(count(out, push), 2);
  EXPECT_EQ(count(out, pop), 2);
  EXPECT_GT(out.rfind(pop), out.rfind(title(full)));
}

// metaSendsEscape (DECSET 1036) on while the picture is up, the terminal's own setting
// saved before (XTSAVE) and given back (XTRESTORE) on leaving it, for a stop and at exit.
TEST(TerminalDisplay, AltSendsEscapeWhileThePictureIsUp) {
  Terminal terminal;
  ASSERT_GE(terminal.fd(), 0);
  auto display = platform::makeTerminalDisplay(terminal.fd());
  const std::string on = "\x1b[?1036s\x1b[?1036h", back = "\x1b[?1036r";
  auto count = [](const std::string& out, const std::string& what) {
    int n = 0;
    for (auto at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(terminal.output(), "") << "nothing before the picture";
  std::vector<BYTE> frame(65536, 0);
  display->modeChanged(MODEGRAPHICS);
  display->present(frame.data(), MODEGRAPHICS);
  std::string out = terminal.output();
  EXPECT_EQ(count(out, on), 1);
  EXPECT_EQ(count(out, back), 0);
  display->suspend();
  out = terminal.output();
  EXPECT_EQ(count(out, back), 1);
  EXPECT_LT(out.rfind(on), out.find(back));
  display->resume();
  display->modeChanged(MODETEXT);  // the program's end
  display->restore();
  out = terminal.output();
  EXPECT_EQ(count(out, on), 2);
  EXPECT_EQ(count(out, back), 2);
  EXPECT_GT(out.rfind(back), out.rfind(on));
  EXPECT_LT(out.rfind(back), out.rfind("\x1b[?1049l")) << "given back on the normal screen's way";
}

}  // namespace
