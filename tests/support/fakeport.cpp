#include "fakeport.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cstring>

#include "fakeprogram.h"

namespace testsupport {

using namespace platform;

FakeWire::FakeWire() : ready(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void FakeWire::send(const std::string& bytes) {
  waiting += bytes;
  update();
}

void FakeWire::lose(const std::string& why) {
  lostWhy = why;
  update();
}

void FakeWire::rewrite(const std::string& bytes) {
  waiting.clear();
  truncated = true;
  rewritten = bytes;
  update();
}

void FakeWire::update() {
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(ready.get(), &count, sizeof count);
  if (!waiting.empty() || !lostWhy.empty() || file) {  // a file is always readable
    count = 1;
    n = ::write(ready.get(), &count, sizeof count);
  }
}

Line::Read FakeLine::read(BYTE* buffer, std::size_t size) {
  if (!wire_->lostWhy.empty()) {
    Read lost{Read::Status::Lost, 0, std::exchange(wire_->lostWhy, {})};
    wire_->waiting.clear();
    wire_->update();
    return lost;
  }
  if (wire_->waiting.empty())
    return {wire_->file ? Read::Status::AtEnd : Read::Status::Empty, 0, {}};
  std::size_t n = std::min(size, wire_->waiting.size());
  std::memcpy(buffer, wire_->waiting.data(), n);
  wire_->waiting.erase(0, n);
  wire_->update();
  return {Read::Status::Data, n, {}};
}

bool FakeLine::truncated() {
  if (!std::exchange(wire_->truncated, false)) return false;
  wire_->send(std::exchange(wire_->rewritten, {}));
  return true;
}

void FakePorts::at(PortClock::duration after, std::function<void()> action) {
  script_.emplace(start + after, std::move(action));
}

void FakePorts::runDue() {
  while (!script_.empty() && script_.begin()->first <= current) {
    auto action = std::move(script_.begin()->second);
    script_.erase(script_.begin());
    action();
  }
}

int FakePorts::poll(pollfd* fds, nfds_t count, std::chrono::nanoseconds timeout) {
  ++polls;
  runDue();
  int ready = ::poll(fds, count, static_cast<int>(std::exchange(settle, {}).count()));
  if (ready != 0) return ready;
  // Nothing now: the time moves on to the wait's end, or to the next scripted moment.
  PortClock::time_point to = timeout.count() < 0 ? until : std::min(until, current + timeout);
  if (!script_.empty()) to = std::min(to, script_.begin()->first);
  current = std::max(current, to);
  runDue();
  return ::poll(fds, count, 0);
}

Opening FakePorts::open(const LineForm& form) {
  if (!opens.empty()) {
    Open next = opens.front();
    opens.pop_front();
    if (next.outcome != Outcome::Opened) return {next.outcome, nullptr, next.why};
  }
  if (realOpen) return realOpen(form);
  std::string name = form.kind == LineForm::Kind::Pty ? "/dev/pts/99" : form.text;
  return {Outcome::Opened, std::make_unique<FakeLine>(wire, name, traits), {}};
}

std::unique_ptr<Connector> FakePorts::connect(const LineForm& form) {
  return std::make_unique<Connector>(open(form));
}

std::unique_ptr<Listener> FakePorts::listen(const LineForm& form, std::string& why) {
  return listenTcp(form, why);
}

PortRig::PortRig(const std::string& setting, LineTraits traits, Flow flowControl, unsigned bitRate)
    : host(traits), flow(flowControl), rate(bitRate) {
  port = std::make_unique<SerialPort>(sim, 0, setting, *this, host);
  sim.recordPorts = false;
  fakeprogram::startup();
  sim.uart[0].connect(port.get());
}

PortRig::~PortRig() {
  close();
  sim.uart[0].connect(nullptr);
}

void PortRig::open() {
  fakeprogram::initCom(rate, static_cast<int>(flow));
  open_ = true;
}

void PortRig::close() {
  if (!open_) return;
  open_ = false;
  fakeprogram::exitCom();
  port->shutdown();
}

void PortRig::type(BYTE value) { fakeprogram::write(value); }

void PortRig::readRing() {
  while (reading && fakeprogram::received()) log += static_cast<char>(fakeprogram::read());
}

bool PortRig::runFor(PortClock::duration span) {
  host.until = host.current + span;
  int still = 0;  // turns in a row in which no time passed
  while (host.current < host.until) {
    auto before = host.current;
    port->turn();
    readRing();
    still = host.current == before ? still + 1 : 0;
    if (still > 10000) {
      ADD_FAILURE() << "the port turns without waiting";
      return false;
    }
  }
  readRing();
  return true;
}

}  // namespace testsupport
