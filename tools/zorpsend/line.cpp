#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/hostio/rawline.h"
#include "sender.h"

namespace zorpsend {

namespace {

bool speedFor(unsigned baud, speed_t& speed) {
  struct Entry {
    unsigned baud;
    speed_t speed;
  };
  static constexpr Entry kSpeeds[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000}};
  for (const Entry& e : kSpeeds) {
    if (e.baud == baud) {
      speed = e.speed;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Line> Line::makePty(const std::string& linkPath, std::string& error) {
  Line line;
  int master = -1, slave = -1;
  char name[128];
  termios raw{};
  cfmakeraw(&raw);  // no echo, no line editing, no CR/LF translation: bytes pass unchanged
  if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
    error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    return std::nullopt;
  }
  // Our own hold on the line would hide whether the receiver has opened it.
  ::close(slave);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  line.fd_.reset(master);
  line.linePath_ = name;
  struct stat st {};
  if (::lstat(linkPath.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = linkPath + " exists and is not a symbolic link";
      return std::nullopt;
    }
    ::unlink(linkPath.c_str());
  }
  if (::symlink(name, linkPath.c_str()) != 0) {
    error = "cannot make the link " + linkPath + ": " + std::strerror(errno);
    return std::nullopt;
  }
  line.linkPath_ = linkPath;
  return line;
}

std::optional<Line> Line::openDevice(const Options& options, std::string& error) {
  Line line;
  line.fd_.reset(::open(options.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!line.fd_) {
    error = "cannot open " + options.device + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const int fd = line.fd_.get();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    error =
        "cannot empty " + options.device + ": " + std::strerror(errno);  // a plain file: a new copy
    return std::nullopt;
  }
  if (::tcgetattr(fd, &line.saved_) == 0) {
    speed_t speed;
    if (!speedFor(options.baud, speed)) {
      error = options.device + " is a serial line: " + std::to_string(options.baud) +
              " is not a bit rate it can be set to";
      return std::nullopt;
    }
    termios t = line.saved_;
    // Raw 8-bit line with the options' framing; flow control is ours, not the driver's.
    platform::applyRawFraming(t, options.dataBits, options.stopBits, options.parity, speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
      error = "cannot set up " + options.device + ": " + std::strerror(errno);
      return std::nullopt;
    }
    line.restore_ = true;
  }
  return line;
}

Line::Line(Line&& other) noexcept
    : fd_(std::move(other.fd_)),
      linePath_(std::exchange(other.linePath_, {})),
      linkPath_(std::exchange(other.linkPath_, {})),
      restore_(std::exchange(other.restore_, false)),
      saved_(other.saved_) {}

Line::~Line() {
  if (fd_ && restore_) ::tcsetattr(fd_.get(), TCSANOW, &saved_);
  fd_.reset();  // closed before the link goes
  if (!linkPath_.empty()) {
    // Only our own link goes: someone may have pointed it elsewhere meanwhile.
    char target[256];
    ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == linePath_) {
      ::unlink(linkPath_.c_str());
    }
  }
}

bool Line::receiverAbsent() const {
  pollfd p = {fd_.get(), 0, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

std::size_t Line::unreadByReceiver() const {
  // The bytes wait in the line's input queue; a look through a short-lived second
  // opening of the line counts them without holding it open.
  int probe = ::open(linePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) return 0;
  int count = 0;
  if (::ioctl(probe, FIONREAD, &count) != 0) count = 0;
  ::close(probe);
  return static_cast<std::size_t>(count);
}

bool Line::drain() {
  if (!isPty()) {
    if (restore_) ::tcdrain(fd_.get());
    return true;
  }
  // A written byte reaches the line's input queue a moment later, through the kernel's
  // buffer in between; closing the pair while a byte is on that way loses it. So the
  // queue has to stay empty for a while before the pair may go.
  using Clock = std::chrono::steady_clock;
  constexpr auto kSettle = std::chrono::milliseconds(250);
  auto emptySince = Clock::now();
  bool empty = false;
  while (!stopRequested()) {
    if (receiverAbsent()) return unreadByReceiver() == 0;
    if (unreadByReceiver() != 0) {
      empty = false;
    } else if (!empty) {
      empty = true;
      emptySince = Clock::now();
    } else if (Clock::now() - emptySince >= kSettle) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace zorpsend
