// A pseudo-terminal of our own: the sender opens its other side by the path we tell.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/fd.h"
#include "platform/host/lines/line.h"

namespace platform {

namespace {

class PtyLine : public Line {
 public:
  PtyLine(Fd master, Fd slave, std::string path)
      : master_(std::move(master)), slave_(std::move(slave)), path_(std::move(path)) {}

  Read read(BYTE* buffer, std::size_t size) override {
    return readDescriptor(master_.get(), buffer, size, false);
  }
  void write(BYTE value) override { writeDescriptor(master_.get(), value); }
  int waitFd() const override { return master_.get(); }
  // Paced at the bit rate; held back while the sender is halted.
  LineTraits traits() const override {
    return {.paced = true, .holdsBack = false, .holdAtHalt = true, .datagrams = false};
  }
  std::string name() const override { return path_; }
  void applySettings(const LineSettings& settings) override {
    termios t{};
    if (!slave_ || ::tcgetattr(slave_.get(), &t) != 0) return;
    applyLineSettings(t, settings);
    ::tcsetattr(slave_.get(), TCSANOW, &t);
  }

 private:
  Fd master_;
  Fd slave_;  // our own hold on the other side keeps the line up while senders come and go
  std::string path_;
};

}  // namespace

Opening openPty() {
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    return {Outcome::Failed, nullptr,
            std::string("cannot make a pseudo-terminal: ") + std::strerror(errno)};
  }
  ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
  const char* path = ::ptsname(master.get());
  Fd slave(path ? ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1);
  // Locked as a device of ours is: another emulator waiting for a vanished line of the
  // same name (pseudo-terminal numbers are reused) finds it in use instead of taking it.
  if (slave) ::flock(slave.get(), LOCK_EX | LOCK_NB);
  return {Outcome::Opened,
          std::make_unique<PtyLine>(std::move(master), std::move(slave), path ? path : "?"),
          {}};
}

}  // namespace platform
