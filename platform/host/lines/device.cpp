// A line by path: a serial device (termios), a pseudo-terminal some other program made,
// a FIFO or a plain file. A device is taken by one program at a time.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/fd.h"
#include "platform/host/holders.h"
#include "platform/host/lines/access.h"
#include "platform/host/lines/line.h"
#include "platform/hostio/rawline.h"

namespace platform {

namespace {

speed_t speedFor(unsigned rate) {
  struct Entry {
    unsigned rate;
    speed_t speed;
  };
  static constexpr Entry kSpeeds[] = {{110, B110},     {150, B150},     {300, B300},
                                      {600, B600},     {1200, B1200},   {2400, B2400},
                                      {4800, B4800},   {9600, B9600},   {19200, B19200},
                                      {38400, B38400}, {57600, B57600}, {115200, B115200}};
  speed_t best = B9600;
  unsigned bestDiff = ~0u;
  for (const Entry& e : kSpeeds) {
    unsigned diff = e.rate > rate ? e.rate - rate : rate - e.rate;
    if (diff < bestDiff) {
      best = e.speed;
      bestDiff = diff;
    }
  }
  return best;
}

// Pseudo-terminal slaves are character devices with the Unix98 pty majors.
bool isPseudoTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned m = major(st.st_rdev);
  return (m >= 136 && m <= 143) || m == 5 /* /dev/ptmx */;
}

class DeviceLine : public Line {
 public:
  DeviceLine(Fd fd, std::string path, bool tty, bool pty)
      : fd_(std::move(fd)), path_(std::move(path)), tty_(tty), pty_(pty) {
    exclusive_ = tty && !pty && ::ioctl(fd_.get(), TIOCEXCL) == 0;
    restore_ = tty && ::tcgetattr(fd_.get(), &saved_) == 0;
    struct stat st {};
    if (::fstat(fd_.get(), &st) == 0) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
      rdev_ = st.st_rdev;
      regular_ = S_ISREG(st.st_mode);
    }
  }
  ~DeviceLine() override {
    // The device's settings given back; the lock goes with the descriptor.
    if (restore_) ::tcsetattr(fd_.get(), TCSANOW, &saved_);
    if (exclusive_) ::ioctl(fd_.get(), TIOCNXCL);
  }

  Read read(BYTE* buffer, std::size_t size) override {
    return readDescriptor(fd_.get(), buffer, size, !tty_);
  }
  // A FIFO or a file has no far end: a byte written there would be read back as received.
  void write(BYTE value) override {
    if (tty_) writeDescriptor(fd_.get(), value);
  }
  int waitFd() const override { return fd_.get(); }
  // A pseudo-terminal delivers as fast as it is written; a FIFO or a file has no wire to
  // overrun; a device's sender stops by its own wire.
  LineTraits traits() const override {
    return {.paced = pty_, .holdsBack = !tty_, .holdAtHalt = pty_ || !tty_, .datagrams = false};
  }
  std::string name() const override { return path_; }
  bool replaced() const override {
    // A FIFO or file removed and made again keeps its name but not its inode; a name
    // that leads nowhere for now is not a new file yet.
    struct stat st {};
    return !tty_ && ::stat(path_.c_str(), &st) == 0 &&
           (st.st_dev != device_ || st.st_ino != inode_);
  }
  bool truncated() override {
    // As `tail -F` does: a file shorter than where we are was emptied or written anew.
    struct stat st {};
    if (!regular_ || ::fstat(fd_.get(), &st) != 0) return false;
    off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (at < 0 || st.st_size >= at) return false;
    return ::lseek(fd_.get(), 0, SEEK_SET) == 0;
  }
  // A pseudo-terminal by path can be opened by anyone after us; a device is exclusive.
  std::string otherHolder() const override {
    return pty_ ? holders::describeDeviceHolder(rdev_) : "";
  }
  void applySettings(const LineSettings& settings) override {
    termios t{};
    if (!tty_ || ::tcgetattr(fd_.get(), &t) != 0) return;
    applyLineSettings(t, settings);
    ::tcsetattr(fd_.get(), TCSANOW, &t);
  }
  void modemLines(bool dtr, bool rts) override {
    if (!tty_ || pty_) return;  // a pseudo-terminal has no modem lines
    int bits = TIOCM_DTR;
    ::ioctl(fd_.get(), dtr ? TIOCMBIS : TIOCMBIC, &bits);
    bits = TIOCM_RTS;
    ::ioctl(fd_.get(), rts ? TIOCMBIS : TIOCMBIC, &bits);
  }

 private:
  Fd fd_;
  std::string path_;
  bool tty_, pty_;
  bool exclusive_ = false, restore_ = false;
  termios saved_{};
  dev_t device_ = 0, rdev_ = 0;
  ino_t inode_ = 0;
  bool regular_ = false;
};

}  // namespace

void applyLineSettings(termios& t, const LineSettings& s) {
  applyRawFraming(t, s.dataBits, s.stopBits, s.parity, speedFor(s.bitRate()));
}

Line::Read readDescriptor(int fd, BYTE* buffer, std::size_t size, bool fileEnd) {
  using Status = Line::Read::Status;
  ssize_t n = ::read(fd, buffer, size);
  if (n > 0) return {Status::Data, static_cast<std::size_t>(n), {}};
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {};
  if (n == 0 && fileEnd) return {Status::AtEnd, 0, {}};
  return {Status::Lost, 0, n == 0 ? "the other side closed it" : std::strerror(errno)};
}

void writeDescriptor(int fd, BYTE value) {
  // A UART always takes the byte; when the other side reads nothing for a while (a
  // pseudo-terminal nobody listens on) the byte is dropped rather than held.
  for (int tries = 0; tries < 10; ++tries) {
    ssize_t n = ::write(fd, &value, 1);
    if (n == 1) return;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;  // line gone: dropped
    if (n < 0 && errno == EAGAIN) ::usleep(1000);
  }
}

Opening openDevice(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    int error = errno;
    if (error == EBUSY) return {Outcome::InUse, nullptr, path + " is in use by another program"};
    std::string why = "cannot open " + path + ": " + std::strerror(error);
    if (error == EACCES) {
      std::string refusal = accessRefusal(path);
      if (!refusal.empty()) why += ": " + refusal;
    }
    bool absent = error == ENOENT || error == ENXIO || error == ENODEV || error == EIO;
    return {absent ? Outcome::Gone : Outcome::Failed, nullptr, why};
  }
  // One program at a time: an exclusive lock for programs that look (serial terminals
  // do), the terminal's own exclusive mode against later opens, and a look for a
  // program of ours that already has it open without either.
  struct stat st {};
  ::fstat(fd.get(), &st);
  bool tty = ::isatty(fd.get());
  bool pty = tty && isPseudoTerminal(fd.get());
  std::string holder;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // Named where /proc/locks lists who holds the lock.
    pid_t pid = holders::flockHolder(st.st_dev, st.st_ino);
    holder = pid > 0 ? holders::describeProcess(pid) : "?";
  } else if (tty) {
    holder = holders::describeDeviceHolder(st.st_rdev);
  }
  if (!holder.empty()) {
    return {Outcome::InUse, nullptr,
            path + " is in use by another program" + (holder == "?" ? "" : " (" + holder + ")")};
  }
  return {Outcome::Opened, std::make_unique<DeviceLine>(std::move(fd), path, tty, pty), {}};
}

}  // namespace platform
