// The datagram line in-process: datagrams held whole and read in order, the newest
// dropped (never a held one) when its buffer is full, and the kernel's own drops counted.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/host/lines/line.h"

namespace {

using namespace std::chrono_literals;
using platform::Line;

constexpr std::size_t kHold = 1 << 20;  // what the line holds

class UdpLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port nobody uses just now.
    sender_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(probe);
    to_ = a;
    std::string error;
    auto form = platform::parseLineForm("udp:" + std::to_string(ntohs(a.sin_port)), error);
    ASSERT_TRUE(form) << error;
    auto opening = platform::openUdp(*form);
    ASSERT_TRUE(opening.line) << opening.why;
    line_ = std::move(opening.line);
  }
  void TearDown() override { ::close(sender_); }

  void send(const std::vector<BYTE>& datagram) {
    ::sendto(sender_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to_),
             sizeof to_);
  }
  // Takes in until a datagram more is held or dropped, or the time is up; `at` is the
  // line's time (a drop's episode), `all` asks for the drops of an episode going on.
  void takeIn(std::size_t heldBefore, std::uint64_t& dropped,
              std::chrono::steady_clock::time_point at = {}, bool all = true) {
    auto until = std::chrono::steady_clock::now() + 2s;
    auto dropsBefore = dropped;
    while (line_->held() == heldBefore && dropped == dropsBefore &&
           std::chrono::steady_clock::now() < until) {
      line_->takeIn(at);
      std::uint64_t more = line_->takeDropped(all, at);
      dropped += more;
      if (more) return;
      std::this_thread::sleep_for(1ms);
    }
  }
  std::vector<BYTE> readAll() {
    std::vector<BYTE> got;
    BYTE buffer[4096];
    for (;;) {
      auto read = line_->read(buffer, sizeof buffer);
      if (read.count == 0) return got;
      got.insert(got.end(), buffer, buffer + read.count);
    }
  }

  int sender_ = -1;
  sockaddr_in to_{};
  std::unique_ptr<Line> line_;
};

TEST_F(UdpLine, AFullBufferDropsTheNewestNeverTheHeld) {
  std::vector<BYTE> expected;
  std::uint64_t dropped = 0;
  for (int i = 0; i < 20; ++i) {
    std::vector<BYTE> datagram(60000, static_cast<BYTE>('A' + i));
    send(datagram);
    takeIn(line_->held(), dropped);
    if (expected.size() + datagram.size() <= kHold)
      expected.insert(expected.end(), datagram.begin(), datagram.end());
  }
  EXPECT_EQ(line_->held(), expected.size());  // 17 of them
  EXPECT_EQ(dropped, 3u);
  // Full: what comes is dropped until the buffer is down to half, even what would fit.
  BYTE some[400000];
  ASSERT_EQ(line_->read(some, sizeof some).count, sizeof some);
  send({'z'});
  takeIn(line_->held(), dropped);
  EXPECT_EQ(dropped, 4u);
  ASSERT_EQ(line_->read(some, sizeof some).count, sizeof some);  // below half now
  send({'z'});
  takeIn(line_->held(), dropped);
  EXPECT_EQ(dropped, 4u);
  expected.erase(expected.begin(), expected.begin() + 2 * sizeof some);
  expected.push_back('z');
  EXPECT_TRUE(readAll() == expected);
}

// Full to the last byte is held; once full, room again at half, not before.
TEST_F(UdpLine, ADatagramThatExactlyFillsIsHeldAndRoomComesBackAtHalf) {
  std::uint64_t dropped = 0;
  constexpr std::size_t kLargest = 65507;
  for (int i = 0; i < 16; ++i) {
    send(std::vector<BYTE>(kLargest, 'a'));
    takeIn(line_->held(), dropped);
  }
  send(std::vector<BYTE>(kHold - 16 * kLargest, 'b'));  // exactly the room left
  takeIn(line_->held(), dropped);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(line_->held(), kHold);
  send({'c'});
  takeIn(line_->held(), dropped);
  EXPECT_EQ(dropped, 1u);
  // Read down to between a quarter and a half: room again.
  static BYTE some[600000];
  ASSERT_EQ(line_->read(some, sizeof some).count, sizeof some);
  send({'d'});
  takeIn(line_->held(), dropped);
  EXPECT_EQ(dropped, 1u);
  EXPECT_EQ(line_->held(), kHold - sizeof some + 1);
}

// An episode of drops is told once, a second after its last drop, however many batches
// it took and while datagrams that fit go on coming.
TEST_F(UdpLine, AnEpisodeOfDropsIsToldASecondAfterItsLast) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  std::uint64_t dropped = 0;
  for (int i = 0; i < 17; ++i) {
    send(std::vector<BYTE>(60000, 'a'));
    takeIn(line_->held(), dropped, t0, false);
  }
  // Drops in three batches, 300 ms apart.
  for (int i = 0; i < 3; ++i) {
    auto at = t0 + i * 300ms;
    send(std::vector<BYTE>(60000, 'x'));
    std::size_t held = line_->held();
    line_->takeIn(at);
    for (int tries = 0; tries < 200 && line_->held() == held && line_->takeDropped(false, at) == 0;
         ++tries) {
      std::this_thread::sleep_for(1ms);
      line_->takeIn(at);
    }
  }
  EXPECT_EQ(line_->takeDropped(false, t0 + 1500ms), 0u);  // 0.9 s after the last
  // Room again; a datagram that fits comes and is held: the episode still ends on time.
  static BYTE some[800000];
  ASSERT_EQ(line_->read(some, sizeof some).count, sizeof some);
  send({'y'});
  std::size_t held = line_->held();
  takeIn(held, dropped, t0 + 1550ms, false);
  EXPECT_EQ(line_->held(), held + 1);
  EXPECT_EQ(line_->takeDropped(false, t0 + 1600ms), 3u);
  EXPECT_EQ(line_->takeDropped(false, t0 + 5s), 0u);  // told once
}

TEST_F(UdpLine, TheKernelsDropsAreCounted) {
  // Far more than the kernel's buffer holds, sent while nothing reads.
  constexpr int kCount = 5000;
  for (int i = 0; i < kCount; ++i) send({static_cast<BYTE>('0' + i % 10)});
  std::this_thread::sleep_for(100ms);
  std::uint64_t dropped = 0;
  std::size_t before;
  do {
    before = line_->held();
    line_->takeIn(std::chrono::steady_clock::now());
  } while (line_->held() != before);
  dropped = line_->takeDropped(true, std::chrono::steady_clock::now());
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(line_->held() + dropped, static_cast<std::size_t>(kCount));
}

}  // namespace
