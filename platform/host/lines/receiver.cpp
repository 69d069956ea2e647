// The port's receiving thread and its line's life cycle: the line looked for again once
// a second while it is gone, in use or not reachable; a connection made, senders
// accepted on a listening port; a quiet line looked at once a second (a FIFO or file
// made anew, another program come to hold it); a silent sender closed while another
// waits. The turn then goes to the feeder of the line's kind (flat, paced, datagrams).
#include <algorithm>

#include "platform/host/lines/portintervals.h"
#include "platform/host/lines/serialport.h"
#include "platform/machine.h"

namespace platform {

using namespace std::chrono_literals;
using namespace portintervals;

void SerialPort::receiveLoop() {
  while (!stopping_) step();
}

short SerialPort::waitFor(bool line, std::chrono::nanoseconds timeout) {
  pollfd fds[4] = {{wake_.get(), POLLIN, 0},
                   {line && line_ ? line_->waitFd() : -1, POLLIN, 0},
                   {listener_ && !line_ ? listener_->fd() : -1, POLLIN, 0},
                   {connector_ ? connector_->fd() : -1, POLLIN, 0}};
  int ready = host_.poll(fds, 4, timeout);
  if (ready <= 0) return 0;
  if (fds[0].revents) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(wake_.get(), &count, sizeof count);
  }
  if (fds[2].revents & POLLIN) acceptSender();
  return fds[1].revents;
}

void SerialPort::backoffWait() {
  waitFor(false, backoff_);
  backoff_ = std::min(backoff_ * 2, kLastBackoff);
}

void SerialPort::step() {
  auto now = host_.now();
  if (handOver_ && !line_) {
    handOver_ = false;  // nothing taken off to hand over
    handingOverSeen_ = false;
    events_.lineWake();
  }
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
        connector_ = host_.connect(form_);
        return;
      }
      opened(openLine());
    }
    // Never a negative time, which would wait for ever: an attempt may take longer
    // than the interval.
    if (!line_)
      waitFor(false,
              std::max<std::chrono::nanoseconds>(0ns, kRetryInterval - (host_.now() - lastRetry_)));
    return;
  }
  if (!line_) {  // a listener with nobody connected
    waitFor(false, -1ns);
    return;
  }
  if (listener_ && idleSenderGoes(now)) return;
  if (quietLook(now)) return;
  // Until the program's routine takes the port's bytes (it is still being set up), the
  // line is not read: what waits on it at start stays there instead of overrunning the
  // UART. Datagrams go on being taken in, as they can't wait.
  if (!machine_.receiveOpen(port_)) {
    if (traits_.datagrams) takeIn();
    backoffWait();
    return;
  }
  bool holding = offerHeld();
  if (handOver_) {
    feedHeld(holding);
  } else if (traits_.datagrams) {
    feedDatagrams(now, holding);
  } else if (traits_.paced) {
    feedPaced(now, holding);
  } else {
    feedFlat(holding);
  }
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

bool SerialPort::quietLook(Clock::time_point now) {
  // Looked at once a second while the line is quiet, so nothing still coming through
  // the old one is cut off.
  if (now - lastHeard_ < kRetryInterval || now - lastQuietLook_ < kRetryInterval) return false;
  lastQuietLook_ = now;
  if (line_->replaced()) {
    closeLine();
    pendingPos_ = pendingEnd_ = 0;
    pacer_.quiet();
    events_.lineMessage(portName() + ": " + lineName() + " was made anew; opening it again");
    goneReported_ = true;
    lastRetry_ = now - kRetryInterval;  // at once
    setState(State::Waiting);
    return true;
  }
  // A program that opened the line after us (a `cat` on the same terminal) would take
  // its bytes: it is in use, as at open, until that program has let it go.
  std::string holder = line_->otherHolder();
  if (holder.empty()) return false;
  closeLine();
  pendingPos_ = pendingEnd_ = 0;
  pacer_.quiet();
  events_.lineMessage(portName() + ": " + lineName() + " is in use by another program (" + holder +
                      ")");
  lastRetry_ = now;
  setState(State::InUse);
  return true;
}

void SerialPort::acceptSender() {
  std::string who;
  std::unique_ptr<Line> line = listener_->accept(who);
  if (!line) return;
  lastHeard_ = host_.now();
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
  lastRetry_ = host_.now();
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
      lastHeard_ = host_.now();  // a line just opened is not quiet yet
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
      refusal_.clear();
      refusedOnce_.clear();
      setState(State::Open);
      break;
    case Outcome::InUse:
      refusal_.clear();
      refusedOnce_.clear();
      if (before != State::InUse) {
        events_.lineMessage(portName() + ": " + opening.why);
        setState(State::InUse);
      }
      break;
    case Outcome::Gone:
    case Outcome::Failed: {
      // A line that is there but refused (its permissions: a USB adapter plugged in
      // whose node this user may not open) is told once, as at start, and its reason
      // kept in the status while it is looked for again; another refusal, the line gone
      // again or opened at last is told in turn. A node just made is root's until udev
      // gives it its group and mode, so a first refusal is told only when the next look
      // meets it too.
      bool refused = opening.outcome == Outcome::Failed;
      bool say = before == State::InUse || (before == State::Connecting && !goneReported_);
      if (refused) {
        if (opening.why == refusal_) break;  // told already
        if (!say && refusal_.empty() && opening.why != refusedOnce_) {
          refusedOnce_ = opening.why;
          break;
        }
        say = true;
      } else if (!refusal_.empty()) {
        say = true;  // no longer refused: gone
      }
      refusedOnce_.clear();
      if (say) {
        events_.lineMessage(portName() + ": " + opening.why + "; trying again every second");
        goneReported_ = true;
      }
      if (refused) {
        refusal_ = opening.why;
        setState(State::Failed, opening.why);
      } else {
        refusal_.clear();
        if (before == State::InUse || before == State::Failed) setState(State::Waiting);
      }
      break;
    }
  }
}

}  // namespace platform
