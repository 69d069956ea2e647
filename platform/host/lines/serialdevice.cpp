#include "platform/host/lines/serialdevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/hostio/rawline.h"
#include "platform/machine.h"

namespace platform {

namespace {

speed_t speedFor(unsigned rate) {
  struct Entry {
    unsigned rate;
    speed_t speed;
  };
  static constexpr Entry kSpeeds[] = {
      {110, B110},     {150, B150},     {300, B300},     {600, B600},     {1200, B1200},
      {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200}};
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

}  // namespace

void applyLineSettings(termios& t, const LineSettings& s) {
  applyRawFraming(t, s.dataBits, s.stopBits, s.parity, speedFor(s.bitRate()));
}

SerialDevice::SerialDevice(Machine& machine, int port, std::string setting, void (*wake)())
    : machine_(machine), port_(port), setting_(std::move(setting)), wake_(wake) {}

SerialDevice::~SerialDevice() { shutdown(); }

void SerialDevice::attach() {
  if (setting_ == "pty") {
    openPty();
  } else {
    openDevice();
  }
  if (fd_ < 0) return;
  std::string name = "COM" + std::to_string(port_ + 1);
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    machine_.consoleLine(name + ": cannot receive: " + std::strerror(errno));
    shutdown();
    return;
  }
  try {
    thread_ = std::thread([this] { receiveLoop(); });
  } catch (const std::system_error& e) {
    // Without its receiving thread the port hears nothing: it is closed, and the
    // program goes on with a line that stays silent.
    machine_.consoleLine(name + ": cannot receive: " + e.what());
    shutdown();
  }
}

void SerialDevice::openDevice() {
  fd_ = ::open(setting_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  std::string name = "COM" + std::to_string(port_ + 1);
  if (fd_ < 0) {
    int error = errno;
    std::string line = name + ": cannot open " + setting_ + ": " + std::strerror(error);
    if (error == EACCES) line += " (serial devices are for the dialout group)";
    machine_.consoleLine(line);
    return;
  }
  paced_ = isPseudoTerminal(fd_);
  if (::tcgetattr(fd_, &saved_) == 0) restoreSettings_ = true;
}

void SerialDevice::openPty() {
  std::string name = "COM" + std::to_string(port_ + 1);
  fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) {
    machine_.consoleLine(name + ": cannot make a pseudo-terminal: " + std::strerror(errno));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return;
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  const char* path = ::ptsname(fd_);
  // Our own hold on the other side keeps the line up while senders come and go.
  slaveFd_ = path ? ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  paced_ = true;
  machine_.consoleLine(name + ": " + (path ? path : "?"));
}

void SerialDevice::transmit(BYTE value) {
  if (fd_ < 0) return;
  // A UART always takes the byte; when the other side reads nothing for a while (a
  // pseudo-terminal nobody listens on) the byte is dropped rather than held.
  for (int tries = 0; tries < 10; ++tries) {
    ssize_t n = ::write(fd_, &value, 1);
    if (n == 1) return;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;  // line gone: dropped
    if (n < 0 && errno == EAGAIN) ::usleep(1000);
  }
}

void SerialDevice::lineSettings(const LineSettings& settings) {
  // Each character costs a start bit, its data bits, parity and stop bits on the line.
  unsigned bits = 1 + settings.dataBits + (settings.parity != 'N') + settings.stopBits;
  bytesPerSecond_ = std::max(1u, settings.bitRate() / bits);
  int fd = settingsFd();
  if (fd < 0) return;
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  applyLineSettings(t, settings);
  ::tcsetattr(fd, TCSANOW, &t);
}

void SerialDevice::modemControl(bool dtr, bool rts) {
  if (fd_ < 0 || slaveFd_ >= 0) return;  // a pseudo-terminal has no modem lines
  int bits = TIOCM_DTR;
  ::ioctl(fd_, dtr ? TIOCMBIS : TIOCMBIC, &bits);
  bits = TIOCM_RTS;
  ::ioctl(fd_, rts ? TIOCMBIS : TIOCMBIC, &bits);
}

void SerialDevice::receiveLoop() {
  using Clock = std::chrono::steady_clock;
  auto due = Clock::now();
  BYTE chunk[256];
  while (!stopping_) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, 1000);
    if (stopping_) break;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // The other side went away (hang-up, device unplugged): look again later
      // rather than spin on it.
      pollfd stop = {stopPipe_[0], POLLIN, 0};
      ::poll(&stop, 1, 100);
      continue;
    }
    if (due < Clock::now()) due = Clock::now();
    for (ssize_t i = 0; i < n && !stopping_; ++i) {
      if (paced_) {
        // One character time each; sleeps are taken a millisecond or more at a time.
        due += std::chrono::microseconds(1000000 / bytesPerSecond_.load());
        if (due > Clock::now() + std::chrono::milliseconds(1)) std::this_thread::sleep_until(due);
      }
      machine_.receive(port_, chunk[i]);
      wake_();
    }
  }
}

void SerialDevice::shutdown() {
  if (thread_.joinable()) {
    stopping_ = true;
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &c, 1);
    thread_.join();
  }
  if (fd_ >= 0 && restoreSettings_) ::tcsetattr(fd_, TCSANOW, &saved_);
  restoreSettings_ = false;
  for (int* fd : {&fd_, &slaveFd_, &stopPipe_[0], &stopPipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace platform
