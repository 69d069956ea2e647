// A datagram line, as calculator emulators send printer output: datagrams can't wait in
// the kernel while the port is busy, so each is read whole into a buffer of the line's
// own as it comes, and the port takes its bytes from there at the bit rate. Typed keys
// go back to the last sender.
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/host/lines/line.h"
#include "platform/host/lines/net.h"

namespace platform {

namespace {

// What a datagram line holds for the port beyond the kernel's own buffer.
constexpr std::size_t kDatagramHold = 1 << 20;
constexpr std::size_t kMaxDatagram = 65536;

class UdpLine : public Line {
 public:
  UdpLine(Fd fd, std::string name)
      : fd_(std::move(fd)), name_(std::move(name)), held_(kDatagramHold), datagram_(kMaxDatagram) {}

  Read read(BYTE* buffer, std::size_t size) override {
    std::size_t n = std::min({size, heldCount_, kDatagramHold - heldStart_});
    if (n == 0) return {};
    std::memcpy(buffer, held_.data() + heldStart_, n);
    heldStart_ = (heldStart_ + n) % kDatagramHold;
    heldCount_ -= n;
    return {Read::Status::Data, n, {}};
  }
  void write(BYTE value) override {
    std::lock_guard lock(mutex_);
    if (peerAddress_.empty()) return;  // nobody to answer yet
    ::sendto(fd_.get(), &value, 1, MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(peerAddress_.data()),
             static_cast<socklen_t>(peerAddress_.size()));
  }
  int waitFd() const override { return fd_.get(); }
  // Paced at the bit rate; read on while the sender is halted, since it can't be held.
  LineTraits traits() const override {
    return {.paced = true, .holdsBack = false, .holdAtHalt = false, .datagrams = true};
  }
  std::string name() const override { return name_; }
  std::string peer() const override {
    std::lock_guard lock(mutex_);
    return peer_;
  }

  bool takeIn() override {
    // Every datagram waiting is taken in whole.
    bool newPeer = false;
    for (;;) {
      sockaddr_storage from{};
      socklen_t length = sizeof from;
      ssize_t n = ::recvfrom(fd_.get(), datagram_.data(), datagram_.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) return newPeer;
      if (n == 0) continue;
      std::vector<BYTE> address(reinterpret_cast<BYTE*>(&from),
                                reinterpret_cast<BYTE*>(&from) + length);
      {
        std::lock_guard lock(mutex_);
        if (address != peerAddress_) {
          peerAddress_ = std::move(address);
          peer_ = addressText(reinterpret_cast<sockaddr*>(&from), length);
          newPeer = true;
        }
      }
      auto size = static_cast<std::size_t>(n);
      if (kDatagramHold - heldCount_ < size) {
        dropped_ += size;
        continue;
      }
      std::size_t at = (heldStart_ + heldCount_) % kDatagramHold;
      std::size_t first = std::min(size, kDatagramHold - at);
      std::memcpy(held_.data() + at, datagram_.data(), first);
      std::memcpy(held_.data(), datagram_.data() + first, size - first);
      heldCount_ += size;
    }
  }
  std::size_t held() const override { return heldCount_; }
  std::uint64_t takeDropped() override { return std::exchange(dropped_, 0); }

 private:
  Fd fd_;
  std::string name_;
  mutable std::mutex mutex_;  // the sender, which typed keys go back to
  std::string peer_;
  std::vector<BYTE> peerAddress_;
  // The receiving thread's own.
  std::vector<BYTE> held_;  // bytes not yet read, as a ring
  std::size_t heldStart_ = 0, heldCount_ = 0;
  std::vector<BYTE> datagram_;
  std::uint64_t dropped_ = 0;
};

}  // namespace

Opening openUdp(const LineForm& form) {
  std::string error;
  Fd fd = networkSocket(form, SOCK_DGRAM, true, error);
  if (!fd) return {Outcome::Failed, nullptr, "cannot listen on " + form.text + ": " + error};
  int size = 1 << 20;  // bursts wait in the kernel while the thread takes them in
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return {Outcome::Opened, std::make_unique<UdpLine>(std::move(fd), form.text), {}};
}

}  // namespace platform
