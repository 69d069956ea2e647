// The feeder of datagram lines (udp.cpp's): datagrams can't wait in the kernel while
// the port is busy, so they are taken in whole as they come, whatever the pace, and
// their bytes delivered from the line's own buffer at the bit rate.
#include <algorithm>

#include "platform/host/lines/portintervals.h"
#include "platform/host/lines/serialport.h"

namespace platform {

using namespace portintervals;

void SerialPort::takeIn() {
  if (line_->takeIn(host_.now())) events_.lineStatusChanged();
  hostLost_ += line_->takeDropped(false, host_.now());
}

void SerialPort::feedDatagrams(Clock::time_point now, bool holding) {
  takeIn();
  Clock::time_point next{};
  std::size_t budget = pacer_.budget(now, next, sizeof chunk_);
  if (pacer_.idle()) {
    // Quiet: waited for only while nothing is held here.
    short events = 0;
    if (line_->held() == 0)
      events = waitFor(true, holding ? backoff_ : std::chrono::nanoseconds(kQuietWait));
    takeIn();
    if (events || line_->held()) pacer_.start(host_.now());
    return;
  }
  if (budget == 0) {
    auto wait = std::max<std::chrono::nanoseconds>(next - now, kPaceSlice);
    if (holding) wait = std::min<std::chrono::nanoseconds>(wait, backoff_);
    waitFor(true, wait);
    return;
  }
  std::size_t n = line_->read(chunk_, budget).count;
  if (n == 0) {
    pacer_.quiet();
    return;
  }
  pacer_.took(n);
  deliver(chunk_, n);
}

}  // namespace platform
