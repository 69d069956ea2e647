// The port's receiving thread: reads the line as its kind asks (paced, held back, as
// datagrams), hands the bytes to the machine, and looks for a line that is gone.
#include <poll.h>

#include <algorithm>
#include <cstring>

#include "platform/host/lines/serialport.h"
#include "platform/machine.h"

namespace platform {

namespace {

using namespace std::chrono_literals;

// A line that is gone, in use or not reachable is looked for again this often.
constexpr auto kRetryInterval = 1s;
// While the UART holds a byte its routine had no room for, it is offered again after
// this long at first, then less and less often.
constexpr std::chrono::nanoseconds kFirstBackoff = 100us;
constexpr std::chrono::nanoseconds kLastBackoff = 10ms;
// A paced line is read at most this often: a few bytes at a time at high bit rates.
constexpr auto kPaceSlice = 4ms;

}  // namespace

void SerialPort::receiveLoop() {
  while (!stopping_) step();
}

short SerialPort::waitFor(bool line, std::chrono::nanoseconds timeout) {
  pollfd fds[4] = {{wake_.get(), POLLIN, 0},
                   {line && line_ ? line_->waitFd() : -1, POLLIN, 0},
                   {listener_ && !line_ ? listener_->fd() : -1, POLLIN, 0},
                   {connector_ ? connector_->fd() : -1, POLLIN, 0}};
  timespec ts{};
  timespec* tsp = nullptr;
  if (timeout.count() >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
    tsp = &ts;
  }
  int ready = ::ppoll(fds, 4, tsp, nullptr);
  if (ready <= 0) return 0;
  if (fds[0].revents) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(wake_.get(), &count, sizeof count);
  }
  if (fds[2].revents & POLLIN) acceptSender();
  return fds[1].revents;
}

void SerialPort::takeIn() {
  if (line_->takeIn()) events_.lineStatusChanged();
  hostLost_ += line_->takeDropped(false);
}

void SerialPort::step() {
  auto now = Clock::now();
  // Closed (gone, in use, not connected): looked for again once a second.
  if (!line_ && !listener_) {
    if (connector_) {
      // A connection under way: the lookup and the connect go on elsewhere.
      if (!connector_->done()) {
        waitFor(false, kRetryInterval);
        return;
      }
      Opening opening = connector_->take();
      connector_.reset();
      opened(std::move(opening));
      if (line_) return;
    } else if (now - lastRetry_ >= kRetryInterval) {
      lastRetry_ = now;
      if (form_.kind == LineForm::Kind::Tcp) {
        connector_ = std::make_unique<Connector>(form_);
        return;
      }
      opened(openLine());
    }
    // Never a negative time, which would wait for ever: an attempt may take longer
    // than the interval.
    if (!line_)
      waitFor(false, std::max<std::chrono::nanoseconds>(
                         0ns, kRetryInterval - (Clock::now() - lastRetry_)));
    return;
  }
  if (!line_) {  // a listener with nobody connected
    waitFor(false, -1ns);
    return;
  }
  if (listener_ && idleSenderGoes(now)) return;
  if (fileMadeAnew(now)) return;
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
  const bool datagrams = traits_.datagrams;
  if (datagrams) takeIn();
  if (pendingPos_ < pendingEnd_) {
    if (!holding) deliverPending();
    if (pendingPos_ < pendingEnd_) {
      waitFor(false, backoff_);
      backoff_ = std::min(backoff_ * 2, kLastBackoff);
      return;
    }
  }
  if (holding && traits_.holdsBack) {
    waitFor(false, backoff_);
    backoff_ = std::min(backoff_ * 2, kLastBackoff);
    return;
  }
  if (halted_ && traits_.holdAtHalt) {
    pacer_.quiet();  // the wire was quiet meanwhile
    waitFor(datagrams, 1s);
    return;
  }
  std::size_t budget = sizeof chunk_;
  Clock::time_point next{};
  if (traits_.paced) {
    budget = pacer_.budget(now, next, sizeof chunk_);
    if (pacer_.idle()) {
      // The line was quiet: the next bytes start a new stretch of the bit rate's time.
      short events = 0;
      if (!datagrams || line_->held() == 0) events = waitFor(true, holding ? backoff_ : 1s);
      if (datagrams) takeIn();
      if (events || line_->held()) pacer_.start(Clock::now());
      return;
    }
    if (budget == 0) {
      auto wait = std::max<std::chrono::nanoseconds>(next - now, kPaceSlice);
      if (holding) wait = std::min<std::chrono::nanoseconds>(wait, backoff_);
      waitFor(datagrams, wait);
      return;
    }
  }
  if (datagrams) {
    std::size_t n = line_->read(chunk_, budget).count;
    if (n == 0) {
      pacer_.quiet();
      return;
    }
    pacer_.took(n);
    deliver(chunk_, n);
    return;
  }
  short events = waitFor(
      true, holding ? backoff_ : (traits_.paced ? std::chrono::nanoseconds(kPaceSlice) : 1s));
  std::size_t got = events ? readLine(budget) : 0;
  if (traits_.paced && got < budget) {
    if (got == 0) {
      pacer_.quiet();  // quiet: the next byte is waited for without a timer
    } else {
      // The sender is slower than the line: what it has sent is taken, and the time
      // its line lay empty earns no bytes. The next look is a slice later, so that a
      // steady sender is read about once a millisecond, not once a byte.
      pacer_.restart(Clock::now());
    }
  }
}

// Reads what the budget allows; the bytes read (fewer than the budget: the line is drained).
std::size_t SerialPort::readLine(std::size_t budget) {
  Line::Read got = line_->read(chunk_, std::min(budget, sizeof chunk_));
  switch (got.status) {
    case Line::Read::Status::Data:
      lastHeard_ = Clock::now();
      if (traits_.paced) pacer_.took(got.count);
      deliver(chunk_, got.count);
      return got.count;
    case Line::Read::Status::Empty:
      return 0;
    case Line::Read::Status::AtEnd:
      // The end of a file: it may grow; looked at again now and then.
      waitFor(false, 200ms);
      return 0;
    case Line::Read::Status::Lost:
      lineLost(got.why);
      return 0;
  }
  return 0;
}

void SerialPort::deliver(const BYTE* bytes, std::size_t count) {
  if (traits_.holdsBack) {
    // Nothing overruns: what the UART can't take now waits here.
    std::size_t i =
        machine_.receive(port_, bytes, count, true, traits_.holdAtHalt ? &halted_ : nullptr).taken;
    if (i < count) {
      std::memmove(chunk_, bytes + i, count - i);
      pendingPos_ = 0;
      pendingEnd_ = count - i;
    }
  } else {
    lost_ += machine_.receive(port_, bytes, count).overruns;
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

bool SerialPort::idleSenderGoes(Clock::time_point now) {
  // A sender we hold back is not idle; nor is one whose bytes still wait here.
  if (now - lastHeard_ < senderIdleLimit_ || now - lastIdleLook_ < kRetryInterval) return false;
  if (halted_ || pendingPos_ < pendingEnd_) return false;
  lastIdleLook_ = now;
  if (!listener_->senderWaits()) return false;
  std::string who = line_->peer();
  closeLine();
  pacer_.quiet();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(senderIdleLimit_).count();
  events_.lineMessage(portName() + ": " + form_.text + ": closed " + who + ", silent for " +
                      std::to_string(seconds) + " s while another sender waits");
  setState(State::Listening);
  return true;
}

bool SerialPort::fileMadeAnew(Clock::time_point now) {
  // Looked at once a second while the line is quiet, so nothing still coming through
  // the old one is cut off.
  if (now - lastHeard_ < kRetryInterval || now - lastFileLook_ < kRetryInterval) return false;
  lastFileLook_ = now;
  if (!line_->replaced()) return false;
  closeLine();
  pendingPos_ = pendingEnd_ = 0;
  pacer_.quiet();
  events_.lineMessage(portName() + ": " + lineName() + " was made anew; opening it again");
  goneReported_ = true;
  lastRetry_ = now - kRetryInterval;  // at once
  setState(State::Waiting);
  return true;
}

void SerialPort::acceptSender() {
  std::string who;
  std::unique_ptr<Line> line = listener_->accept(who);
  if (!line) return;
  lastHeard_ = Clock::now();
  {
    std::lock_guard lock(mutex_);
    takeLineLocked(std::move(line));
  }
  pacer_.quiet();
  events_.lineMessage(portName() + ": " + form_.text + ": sender " + who);
  setState(State::Open);
}

void SerialPort::lineLost(const std::string& why) {
  closeLine();
  pendingPos_ = pendingEnd_ = 0;
  pacer_.quiet();
  if (form_.kind == LineForm::Kind::TcpListen) {
    events_.lineMessage(portName() + ": " + form_.text + ": the sender left; waiting for the next");
    setState(State::Listening);
    return;
  }
  events_.lineMessage(portName() + ": " + lineName() + " is gone (" + why + "); waiting for it");
  goneReported_ = true;
  lastRetry_ = Clock::now();
  setState(State::Waiting);
}

void SerialPort::opened(Opening opening) {
  State before;
  {
    std::lock_guard lock(mutex_);
    before = state_;
    if (opening.line) takeLineLocked(std::move(opening.line));
  }
  switch (opening.outcome) {
    case Outcome::Opened:
      pacer_.quiet();
      if (before == State::Connecting && !goneReported_) {
        // connected at the first try: the status says so
      } else if (before == State::Connecting) {
        events_.lineMessage(portName() + ": connected to " + lineName());
      } else if (absentAtStart_) {
        events_.lineMessage(portName() + ": " + lineName() + " is there now");
      } else {
        events_.lineMessage(portName() + ": " + lineName() + " is back");
      }
      goneReported_ = absentAtStart_ = false;
      setState(State::Open);
      break;
    case Outcome::InUse:
      if (before != State::InUse) {
        events_.lineMessage(portName() + ": " + opening.why);
        setState(State::InUse);
      }
      break;
    case Outcome::Gone:
    case Outcome::Failed:
      if (before == State::InUse || (before == State::Connecting && !goneReported_)) {
        events_.lineMessage(portName() + ": " + opening.why + "; trying again every second");
        goneReported_ = true;
      }
      if (before == State::InUse) setState(State::Waiting);
      break;
  }
}

}  // namespace platform
