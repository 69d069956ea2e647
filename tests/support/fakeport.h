// A serial port in-process, on the simulated machine, with a line and a clock a test
// scripts: the port's receiving loop turned by the test, its time passing only as it
// waits, so that a second's retry or a 30 s idle limit takes no time at all.
//
// FakeWire is the far side of a scripted line: the bytes waiting, the line lost, a file
// truncated or made anew, another program holding it. FakePorts is the port's host: the
// fake clock, its waits (the port's real descriptors looked at without waiting, then
// time moved on to the end of the wait or the next scripted moment), and the lines it
// opens (scripted outcomes, lines on the wire, or real ones). PortRig puts a SerialPort
// on COM1 of a SimMachine with the serial driver set up, and plays the program: it reads
// the ring into `log` unless told to stall.
#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/fd.h"
#include "platform/host/lines/porthost.h"
#include "platform/host/lines/serialport.h"
#include "platform/sim/simmachine.h"

namespace testsupport {

using PortClock = std::chrono::steady_clock;

struct FakeWire {
  FakeWire();
  std::string waiting;  // bytes sent, not yet read
  std::string lostWhy;  // set: the next read finds the line gone
  bool file = false;    // an empty read is the end of a file
  bool truncated = false;
  bool replaced = false;
  std::string holder;   // another program that holds the line
  std::string written;  // bytes the port sent out
  // A datagram line's drops: in the episode under way, and whether it is over.
  std::uint64_t dropped = 0;
  bool dropsOver = false;
  platform::Fd ready;  // readable while bytes wait or the line is lost
  void send(const std::string& bytes);
  void lose(const std::string& why);
  // A file emptied and written anew with `bytes`: found at its end, read from its start.
  void rewrite(const std::string& bytes);
  std::string rewritten;
  void update();
};

class FakeLine : public platform::Line {
 public:
  FakeLine(std::shared_ptr<FakeWire> wire, std::string name, platform::LineTraits traits)
      : wire_(std::move(wire)), name_(std::move(name)), traits_(traits) {}
  Read read(BYTE* buffer, std::size_t size) override;
  void write(BYTE value) override { wire_->written += static_cast<char>(value); }
  // A datagram line holds what came: its socket is readable only for what comes next.
  int waitFd() const override { return traits_.datagrams ? -1 : wire_->ready.get(); }
  platform::LineTraits traits() const override { return traits_; }
  std::string name() const override { return name_; }
  bool replaced() const override { return wire_->replaced; }
  bool truncated() override;
  std::string otherHolder() const override { return wire_->holder; }
  // As a datagram line: what waits is held here.
  std::size_t held() const override { return traits_.datagrams ? wire_->waiting.size() : 0; }
  std::uint64_t takeDropped(bool all, PortClock::time_point) override {
    if (!all && !wire_->dropsOver) return 0;
    wire_->dropsOver = false;
    return std::exchange(wire_->dropped, 0);
  }

 private:
  std::shared_ptr<FakeWire> wire_;
  std::string name_;
  platform::LineTraits traits_;
};

// The traits of each kind of line, as the real lines give them.
namespace traits {
constexpr platform::LineTraits kDevice{false, false, false, false};
constexpr platform::LineTraits kPty{true, false, true, false};
constexpr platform::LineTraits kFile{false, true, true, false};
constexpr platform::LineTraits kDatagrams{true, false, false, true};
}  // namespace traits

class FakePorts : public platform::PortHost {
 public:
  explicit FakePorts(platform::LineTraits kind) : traits(kind) {}

  std::shared_ptr<FakeWire> wire = std::make_shared<FakeWire>();
  platform::LineTraits traits;
  // What the opens (and connects) to come find, in turn; once they are used up, each
  // open finds a line on the wire.
  struct Open {
    platform::Outcome outcome;
    std::string why;
  };
  std::deque<Open> opens;
  // When set, opens real lines instead (a real file, a datagram socket, a connection).
  std::function<platform::Opening(const platform::LineForm&)> realOpen;
  // Something the test does at a moment of the port's time, from its start.
  void at(PortClock::duration after, std::function<void()> action);
  // The next wait looks at the real descriptors for up to this long before the fake
  // time moves on (bytes a real socket is still carrying).
  std::chrono::milliseconds settle{0};

  int polls = 0;  // the port's waits
  PortClock::time_point start{std::chrono::hours(1000)};
  PortClock::time_point current = start;
  PortClock::time_point until = start;  // the fake time stops here

  Clock::time_point now() override { return current; }
  int poll(pollfd* fds, nfds_t count, std::chrono::nanoseconds timeout) override;
  platform::Opening open(const platform::LineForm& form) override;
  std::unique_ptr<platform::Connector> connect(const platform::LineForm& form) override;
  std::unique_ptr<platform::Listener> listen(const platform::LineForm& form,
                                             std::string& why) override;
  bool ownThread() const override { return false; }

 private:
  void runDue();
  std::multimap<PortClock::time_point, std::function<void()>> script_;
};

class PortRig : public platform::LineEvents {
 public:
  // The serial driver's flow control (its FLOWTYPE).
  enum class Flow { None, RtsCts, XonXoff };
  // COM1 behind the line `setting`, at `rate` (one of the driver's) 8N1 with `flow`.
  PortRig(const std::string& setting, platform::LineTraits traits, Flow flow = Flow::None,
          unsigned rate = 115200);
  ~PortRig() override;

  // The program sets the port up (INITCOM), which opens the line.
  void open();
  // The port's loop turned until its time has moved on by `span`; false (with a
  // failure) when it turns without waiting, as a loop that spins.
  bool runFor(PortClock::duration span);
  // The program ends: the port closed, what the line held told.
  void close();
  // The program sends a byte (a typed key).
  void type(BYTE value);

  platform::SimMachine sim;
  FakePorts host;
  std::unique_ptr<platform::SerialPort> port;
  Flow flow;
  unsigned rate;
  bool reading = true;  // the program reads its ring
  std::string log;      // what the program read
  std::vector<std::string> console;
  std::string status() const { return port->statusText(); }

  void lineMessage(std::string text) override { console.push_back(std::move(text)); }
  void lineStatusChanged() override {}
  void lineWake() override {}

 private:
  void readRing();
  bool open_ = false;
};

}  // namespace testsupport
