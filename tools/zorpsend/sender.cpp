#include "sender.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace zorpsend {

volatile std::sig_atomic_t STOPSIGNAL = 0;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr unsigned char XON = 0x11;
constexpr unsigned char XOFF = 0x13;

// Waits for `events` on the line or until `timeout` (rounded up to whole milliseconds:
// late wakes are made up by writing every byte that is due); a signal ends it early.
short waitFor(int fd, short events, nanoseconds timeout) {
  pollfd p = {fd, events, 0};
  int ms = static_cast<int>((timeout.count() + 999999) / 1000000);
  return ::poll(&p, 1, ms) == 1 ? p.revents : 0;
}

}  // namespace

bool waitForReceiver(const Line& line) {
  // While nobody has the line open the master reports a hang-up.
  while (line.receiverAbsent()) {
    if (stopRequested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

SendResult sendPaced(const Line& line, const std::vector<unsigned char>& data,
                     const Options& options) {
  SendResult result;
  const nanoseconds frame(1000000000ull * options.frameBits() / options.baud);
  const int fd = line.fd();
  bool halted = false;
  auto next = Clock::now();
  while (result.sent < data.size() && !stopRequested()) {
    auto now = Clock::now();
    nanoseconds timeout =
        halted ? nanoseconds(std::chrono::milliseconds(100)) : std::max(nanoseconds(0), next - now);
    short revents = waitFor(fd, line.hearsBack() ? POLLIN : 0, timeout);
    if (revents & (POLLHUP | POLLERR)) {
      result.lineGone = true;
      break;
    }
    if (revents & POLLIN) {
      // Whatever comes back is read so the line never clogs; only the flow bytes count.
      unsigned char incoming[256];
      ssize_t n = ::read(fd, incoming, sizeof incoming);
      for (ssize_t i = 0; i < n && options.xonxoff; ++i) {
        if (incoming[i] == XOFF && !halted) {
          halted = true;
          ++result.halts;
        } else if (incoming[i] == XON && halted) {
          halted = false;
          next = std::max(next, Clock::now());  // resume at line pace, not in a burst
        }
      }
    }
    now = Clock::now();
    if (halted || now < next) continue;
    // Every byte whose time has come goes in one write, so coarse sleeps keep the rate.
    std::size_t due = 1 + static_cast<std::size_t>((now - next) / frame);
    due = std::min({due, data.size() - result.sent, std::size_t{4096}});
    ssize_t n = ::write(fd, data.data() + result.sent, due);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        result.writeError = errno;
        break;
      }
      // The receiver's queue is full: it reads slower than we send. Wait for room.
      if (waitFor(fd, POLLOUT, std::chrono::milliseconds(100)) & (POLLHUP | POLLERR)) {
        result.lineGone = true;
        break;
      }
      next = Clock::now();
      continue;
    }
    result.sent += static_cast<std::size_t>(n);
    next += frame * n;
    // Far behind (the receiver held us up): start afresh rather than catch up at once.
    if (now - next > std::chrono::milliseconds(100)) next = now;
  }
  return result;
}

}  // namespace zorpsend
