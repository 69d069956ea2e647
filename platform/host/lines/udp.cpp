// A datagram line, as calculator emulators send printer output: datagrams can't wait in
// the kernel while the port is busy, so each is read whole into a buffer of the line's
// own as it comes, and the port takes its bytes from there at the bit rate. What is lost
// (the buffer full, or the kernel's own) is counted in datagrams. Typed keys go back to
// the last sender.
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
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
// Datagrams taken in at one look.
constexpr int kBatch = 256;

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

  bool takeIn(std::chrono::steady_clock::time_point now) override {
    // The datagrams waiting are taken in whole, a batch at a time, so that delivery goes
    // on through a flood. Once the buffer is full, the newest are dropped (never what it
    // holds) until it is down to half, so that a flood of small ones does not take every
    // byte of room as it frees.
    bool newPeer = false;
    for (int taken = 0; taken < kBatch; ++taken) {
      sockaddr_storage from{};
      socklen_t length = sizeof from;
      ssize_t n = ::recvfrom(fd_.get(), datagram_.data(), datagram_.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) break;
      if (n == 0) continue;
      {
        std::lock_guard lock(mutex_);
        if (length != peerAddress_.size() || std::memcmp(&from, peerAddress_.data(), length) != 0) {
          peerAddress_.assign(reinterpret_cast<BYTE*>(&from),
                              reinterpret_cast<BYTE*>(&from) + length);
          peer_ = addressText(reinterpret_cast<sockaddr*>(&from), length);
          newPeer = true;
        }
      }
      auto size = static_cast<std::size_t>(n);
      if (full_ && heldCount_ <= kDatagramHold / 2) full_ = false;
      if (full_ || kDatagramHold - heldCount_ < size) {
        full_ = true;
        dropped(1, now);
        continue;
      }
      std::size_t at = (heldStart_ + heldCount_) % kDatagramHold;
      std::size_t first = std::min(size, kDatagramHold - at);
      std::memcpy(held_.data() + at, datagram_.data(), first);
      std::memcpy(held_.data(), datagram_.data() + first, size - first);
      heldCount_ += size;
    }
    countKernelDrops(now);
    return newPeer;
  }
  std::size_t held() const override { return heldCount_; }
  std::uint64_t takeDropped(bool all, std::chrono::steady_clock::time_point now) override {
    // An episode ends a second after its last drop.
    if (!all && now - lastDrop_ < std::chrono::seconds(1)) return 0;
    return std::exchange(dropped_, 0);
  }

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
  std::uint64_t dropped_ = 0;  // datagrams, in the episode under way
  std::chrono::steady_clock::time_point lastDrop_{};
  bool full_ = false;
  std::uint32_t kernelDrops_ = 0;  // the socket's count of datagrams the kernel dropped

  void dropped(std::uint64_t count, std::chrono::steady_clock::time_point now) {
    dropped_ += count;
    lastDrop_ = now;
  }
  // Datagrams the kernel had no room for (its buffer filled while we were slow): the
  // socket's running count of them, looked at after each batch; its growth is new.
  void countKernelDrops(std::chrono::steady_clock::time_point now) {
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_MEMINFO, info, &length) != 0 ||
        length <= SK_MEMINFO_DROPS * sizeof info[0])
      return;
    auto grown = static_cast<std::int32_t>(info[SK_MEMINFO_DROPS] - kernelDrops_);
    if (grown <= 0) return;
    dropped(static_cast<std::uint64_t>(grown), now);
    kernelDrops_ = info[SK_MEMINFO_DROPS];
  }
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
