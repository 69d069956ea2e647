// The bit rate's clock for a line that delivers faster than a wire would (a
// pseudo-terminal, a socket): how many bytes the configured rate has carried since a
// stretch of sending began. Exact to the nanosecond over any stretch: the count since
// the stretch began against the rate, never a rounded time per byte.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Any thread: the UART's framing changed (bits per character: start, data, parity,
  // stop); the stretch under way ends.
  void setRate(unsigned bitRate, unsigned bitsPerByte);

  // The rest is the receiving thread's own.
  // Quiet: no stretch under way; the next bytes start one.
  bool idle() const { return idle_; }
  void quiet() { idle_ = true; }
  // Bytes have come after a quiet spell: a stretch begins at `now`.
  void start(Clock::time_point now);
  // The sender was slower than the line: the time its line lay empty earns no bytes.
  void restart(Clock::time_point now) {
    epoch_ = now;
    count_ = 0;
  }
  void took(std::uint64_t count) { count_ += count; }
  // Bytes the rate has delivered by `now` and not yet taken, at most `most`; 0 sets
  // `next` to when the next one is due (0 while quiet, `next` untouched).
  std::size_t budget(Clock::time_point now, Clock::time_point& next, std::size_t most);

 private:
  std::atomic<unsigned> bitRate_{9600};
  std::atomic<unsigned> bitsPerByte_{10};
  std::atomic<bool> reset_{true};
  Clock::time_point epoch_{};
  std::uint64_t count_ = 0;
  bool idle_ = true;
};

}  // namespace platform
