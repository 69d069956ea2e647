// Stream lines: a connection we make to a serial server's port, or senders accepted on a
// port we listen on.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host/lines/line.h"
#include "platform/host/lines/net.h"

namespace platform {

namespace {

// Senders that follow the one connected wait in the kernel's queue, taken in turn.
constexpr int kWaitingSenders = 64;

// Both directions share one socket: read() and write() use the same descriptor, and waitFd() hands
// it out for polling.
class TcpLine : public Line {
 public:
  TcpLine(Fd fd, std::string name, std::string peer)
      : fd_(std::move(fd)), name_(std::move(name)), peer_(std::move(peer)) {
    int on = 1;
    ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  Read read(BYTE* buffer, std::size_t size) override {
    return readDescriptor(fd_.get(), buffer, size, false);
  }
  // With the send buffer full, MSG_DONTWAIT loses the byte rather than stalling the caller.
  // MSG_NOSIGNAL turns a closed peer into an error return, where the default SIGPIPE would end the
  // process.
  void write(BYTE value) override { ::send(fd_.get(), &value, 1, MSG_DONTWAIT | MSG_NOSIGNAL); }
  int waitFd() const override { return fd_.get(); }
  // Paced at the bit rate; held back while the sender is halted (its bytes wait in the
  // kernel).
  LineTraits traits() const override {
    return {.paced = true, .holdsBack = false, .holdAtHalt = true, .datagrams = false};
  }
  std::string name() const override { return name_; }
  std::string peer() const override { return peer_; }

 private:
  Fd fd_;
  std::string name_;
  std::string peer_;  // set once, before the line is shared
};

class TcpListener : public Listener {
 public:
  TcpListener(Fd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}
  int fd() const override { return fd_.get(); }
  std::unique_ptr<Line> accept(std::string& who) override {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for here.
    Fd fd(::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&from), &length,
                    SOCK_NONBLOCK | SOCK_CLOEXEC));
    // On failure who keeps its old value; it belongs to a sender just when a line comes back.
    if (!fd) return nullptr;
    who = addressText(reinterpret_cast<sockaddr*>(&from), length);
    return std::make_unique<TcpLine>(std::move(fd), name_, who);
  }
  bool senderWaits() const override {
    pollfd p = {fd_.get(), POLLIN, 0};
    // A zero timeout makes this a look that returns at once and leaves the sender queued for
    // accept().
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  }

 private:
  Fd fd_;
  std::string name_;
};

}  // namespace

// A stream connected to the form's host.
Opening connectTcp(const LineForm& form) {
  std::string error;
  Fd fd = networkSocket(form, SOCK_STREAM, false, error);
  if (!fd) return {Outcome::Gone, nullptr, "cannot connect to " + form.text + ": " + error};
  return {Outcome::Opened, std::make_unique<TcpLine>(std::move(fd), form.text, std::string()), {}};
}

// Held jointly by the Connector and its thread, so the Connector may go away while an attempt is
// still under way.
struct Connector::Shared {
  std::mutex mutex;
  bool done = false;
  Opening result;
  Fd event{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
};

Connector::Connector(const LineForm& form) : shared_(std::make_shared<Shared>()) {
  // Captures the shared state and a copy of the form, not this: the detached thread can outlive
  // both the Connector and the caller's form.
  auto attempt = [shared = shared_, form] {
    Opening opening = connectTcp(form);
    // Locked after the connection attempt, so that done() does not wait on the network.
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(opening);
    shared->done = true;
    std::uint64_t one = 1;
    // Written once done is set, so whoever wakes on fd() finds the result ready.
    [[maybe_unused]] ssize_t n = ::write(shared->event.get(), &one, sizeof one);
  };
  try {
    std::thread(attempt).detach();
  } catch (const std::system_error& e) {
    std::lock_guard lock(shared_->mutex);
    shared_->result = {Outcome::Gone, nullptr, "cannot connect to " + form.text + ": " + e.what()};
    shared_->done = true;
  }
}

Connector::Connector(Opening result) : shared_(std::make_shared<Shared>()) {
  shared_->result = std::move(result);
  shared_->done = true;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(shared_->event.get(), &one, sizeof one);
}

int Connector::fd() const { return shared_->event.get(); }

bool Connector::done() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->done;
}

Opening Connector::take() {
  std::lock_guard lock(shared_->mutex);
  // The result is moved out: call this once, after done() is true.
  return std::move(shared_->result);
}

std::unique_ptr<Listener> listenTcp(const LineForm& form, std::string& why) {
  std::string error;
  Fd fd = networkSocket(form, SOCK_STREAM, true, error);
  if (fd && ::listen(fd.get(), kWaitingSenders) != 0) {
    // Read before reset(), since closing the descriptor may change errno.
    error = std::strerror(errno);
    fd.reset();
  }
  if (!fd) {
    why = "cannot listen on " + form.text + ": " + error;
    return nullptr;
  }
  return std::make_unique<TcpListener>(std::move(fd), form.text);
}

}  // namespace platform
