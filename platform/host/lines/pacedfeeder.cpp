// The feeder of lines that deliver faster than a wire (pty.cpp's, tcp.cpp's, and a
// pseudo-terminal opened by path): read only as far as the configured bit rate has
// carried, and not at all while the port has halted the sender, whose bytes then wait in
// the kernel.
#include <algorithm>

#include "platform/host/lines/portintervals.h"
#include "platform/host/lines/serialport.h"

namespace platform {

using namespace portintervals;

void SerialPort::feedPaced(Clock::time_point now, bool holding) {
  if (halted_ && traits_.holdAtHalt) {
    pacer_.quiet();  // the wire was quiet meanwhile
    waitFor(false, kQuietWait);
    return;
  }
  Clock::time_point next{};
  std::size_t budget = pacer_.budget(now, next, sizeof chunk_);
  if (pacer_.idle()) {
    // The line was quiet: the next bytes start a new stretch of the bit rate's time.
    if (waitFor(true, holding ? backoff_ : std::chrono::nanoseconds(kQuietWait)))
      pacer_.start(host_.now());
    return;
  }
  if (budget == 0) {
    // Never sooner than a slice, so that a fast line is read a few bytes at a time.
    auto wait = std::max<std::chrono::nanoseconds>(next - now, kPaceSlice);
    if (holding) wait = std::min<std::chrono::nanoseconds>(wait, backoff_);
    waitFor(false, wait);
    return;
  }
  short events = waitFor(true, holding ? backoff_ : std::chrono::nanoseconds(kPaceSlice));
  std::size_t got = events ? readLine(budget) : 0;
  if (got < budget) {
    if (got == 0) {
      pacer_.quiet();  // quiet: the next byte is waited for without a timer
    } else {
      // The sender is slower than the line: what it has sent is taken, and the time
      // its line lay empty earns no bytes. The next look is a slice later, so that a
      // steady sender is read about once a millisecond, not once a byte.
      pacer_.restart(host_.now());
    }
  }
}

}  // namespace platform
