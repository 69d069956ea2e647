// The terminal display on a pseudo-terminal: a picture its frame pacing holds back is
// reported as due, so that an idle wait ends in time to draw it, and only while one is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/bios.h"
#include "platform/host/displays/display.h"

namespace {

// A terminal nobody looks at: what the display writes is read and dropped.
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
        if (::poll(&p, 1, 20) > 0 && ::read(master_, buffer, sizeof buffer) <= 0) break;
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

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> done_{false};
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

}  // namespace
