// What the port's feeders share: the byte left in the UART offered again, a read of the
// line handed to the machine, bytes the UART could not take kept for later, and each
// episode of losses told once it is over.
#include <algorithm>
#include <cstring>

#include "platform/host/lines/portintervals.h"
#include "platform/host/lines/serialport.h"
#include "platform/machine.h"

namespace platform {

using namespace portintervals;

bool SerialPort::offerHeld() {
  // A byte the routine left in the UART (its ring was full) is offered again; the
  // losses of an overrun episode are told once there is room again.
  bool holding = machine_.uart[port_].holding();
  if (holding) {
    machine_.retryReceive(port_);
    holding = machine_.uart[port_].holding();
  }
  if (!holding) {
    backoff_ = kFirstBackoff;
    reportLosses();
  }
  return holding;
}

// Reads what the budget allows; the bytes read (fewer than the budget: the line is drained).
std::size_t SerialPort::readLine(std::size_t budget) {
  Line::Read got = line_->read(chunk_, std::min(budget, sizeof chunk_));
  switch (got.status) {
    case Line::Read::Status::Data:
      lastHeard_ = host_.now();
      if (traits_.paced) pacer_.took(got.count);
      deliver(chunk_, got.count);
      return got.count;
    case Line::Read::Status::Empty:
      return 0;
    case Line::Read::Status::AtEnd:
      // The end of a file: it may grow, or be emptied and written again from its start.
      if (line_->truncated()) {
        events_.lineMessage(portName() + ": " + lineName() +
                            " was truncated; reading it again from the start");
        return 0;
      }
      waitFor(false, kFileLook);
      return 0;
    case Line::Read::Status::Lost:
      lineLost(got.why);
      return 0;
  }
  return 0;
}

void SerialPort::feedHeld(bool holding) {
  // What has come by the time the program asked is held too: taken in once, then no more.
  if (!handingOverSeen_) {
    handingOverSeen_ = true;
    if (traits_.datagrams) takeIn();
  }
  if (pendingPos_ < pendingEnd_ && !holding) deliverPending();
  if (holding || pendingPos_ < pendingEnd_) {
    backoffWait();
    return;
  }
  std::size_t n = line_->held() ? line_->read(chunk_, sizeof chunk_).count : 0;
  if (n == 0) {
    pacer_.quiet();
    handOver_ = false;
    handingOverSeen_ = false;
    events_.lineWake();
    return;
  }
  deliver(chunk_, n);
}

void SerialPort::deliver(const BYTE* bytes, std::size_t count) {
  if (traits_.holdsBack || handOver_) {
    // Nothing overruns: what the UART can't take now waits here.
    std::size_t i =
        machine_.receive(port_, bytes, count, true, traits_.holdAtHalt ? &halted_ : nullptr).taken;
    delivered_ += i;
    if (i < count) {
      std::memmove(chunk_, bytes + i, count - i);
      pendingPos_ = 0;
      pendingEnd_ = count - i;
    }
  } else {
    lost_ += machine_.receive(port_, bytes, count).overruns;
    delivered_ += count;
  }
  events_.lineWake();
}

void SerialPort::deliverPending() {
  std::size_t start = pendingPos_, end = pendingEnd_;
  pendingPos_ = pendingEnd_ = 0;
  deliver(chunk_ + start, end - start);
}

void SerialPort::reportLosses() {
  if (lost_ == 0 && hostLost_ == 0) return;
  if (lost_) {
    events_.lineMessage(portName() + ": " + groupedCount(lost_) +
                        " bytes lost: receive buffer full");
  }
  if (hostLost_) {
    events_.lineMessage(portName() + ": " + groupedCount(hostLost_) +
                        " datagrams lost: more than the host holds");
  }
  {
    std::lock_guard lock(mutex_);
    if (lost_) lastLost_ = lost_;
    if (hostLost_) lastDatagramsLost_ = hostLost_;
  }
  lost_ = hostLost_ = 0;
  events_.lineStatusChanged();
}

}  // namespace platform
