/*
 * Plays a queue of scripted keys, received bytes and actions to a program running in the test's
 * own process. Each wait or delay outside an interrupt routine takes at most one event. When none
 * can be taken and no key is buffered, the wait may end the run: stop() closes the files,
 * endProgram() throws, and run() catches that and returns the code.
 */
#include "platform/sim/simmachine.h"

#include <algorithm>
#include <thread>

#include "platform/bios.h"

namespace platform {

SimMachine::SimMachine() {
  recordPorts = true;
  uart[0].connect(&line[0]);
  uart[1].connect(&line[1]);
  // Simulated machines may nest, so they must be destroyed in reverse order.
  previous_ = installedMachine();
  installMachine(this);
}

SimMachine::~SimMachine() {
  files.closeAll();
  // The lines are destroyed before the base class's UARTs, which must not keep pointers to them.
  uart[0].connect(nullptr);
  uart[1].connect(nullptr);
  installMachine(previous_);
}

void SimMachine::typeKey(CHAR character) { events_.push_back({true, 0, character, {}, {}}); }

void SimMachine::typeText(std::string_view text) {
  for (char c : text) typeKey(static_cast<CHAR>(c));
}

void SimMachine::typeExtended(BYTE scan) {
  // The low byte stays 0, marking an extended key: scan 59 is queued as 0x3B00.
  events_.push_back({true, 0, static_cast<WORD>(scan << 8), {}, {}});
}

void SimMachine::sendBytes(int port, std::string_view bytes) {
  sendBytes(port, std::vector<BYTE>(bytes.begin(), bytes.end()));
}

void SimMachine::sendBytes(int port, const std::vector<BYTE>& bytes) {
  // 2500 bytes become events of 1024, 1024 and 452; an empty run queues nothing.
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + kChunk));
    events_.push_back({false,
                       port,
                       0,
                       std::vector<BYTE>(bytes.begin() + static_cast<std::ptrdiff_t>(at), end),
                       {}});
  }
}

void SimMachine::perform(std::function<void()> action) {
  events_.push_back({true, 0, 0, {}, std::move(action)});
}

void SimMachine::injectNow(int port, BYTE value) { receive(port, value); }

void SimMachine::deliver(int port, const std::vector<BYTE>& bytes) {
  receive(port, bytes.data(), bytes.size());
}

bool SimMachine::step() {
  if (events_.empty()) return false;
  auto it = events_.begin();
  // Received bytes wait for an open port; keys typed meanwhile still reach the program.
  if (!it->isKey && !receiveOpen(it->port)) {
    while (it != events_.end() && !it->isKey) ++it;
    if (it == events_.end()) return false;
  }
  // Taken out of the queue first, because an action may itself add events and invalidate the
  // iterator.
  Event e = std::move(*it);
  events_.erase(it);
  if (e.action) {
    e.action();
  } else if (e.isKey) {
    keyboard.push(static_cast<CHAR>(e.key & 0xFF), static_cast<BYTE>(e.key >> 8));
  } else {
    deliver(e.port, e.bytes);
  }
  return true;
}

void SimMachine::waitForEvent(int milliseconds) {
  elapsedMs += milliseconds;
  if (!step() && !keyboard.ready()) idle();
}

void SimMachine::delay(WORD milliseconds) {
  elapsedMs += milliseconds;
  // The routine holds the interrupt flag, so delivering a byte from here would wait for it
  // forever.
  if (inInterrupt()) return;
  // A wait in the main program gives the sender its turn.
  if (!step() && milliseconds >= 10 && !keyboard.ready()) idle();
}

void SimMachine::idle() {
  if (endWhenIdle) stop(-1, StopKind::Interruption);
  std::this_thread::yield();
}

void SimMachine::endProgram(int code, StopKind kind) {
  lastStop = kind;
  throw SimStop{code, kind};
}

std::string_view SimMachine::paramStr(WORD n) {
  if (n == 0 || n > params_.size()) return {};
  return params_[n - 1];
}

void SimMachine::portAccessed(bool write, WORD port, BYTE value) {
  ports.push_back({write, port, value});
}

std::vector<BYTE> SimMachine::frame() const {
  return std::vector<BYTE>(VIDEOMEMORY, VIDEOMEMORY + SCREENPIXELS);
}

int SimMachine::run(void (*program)()) {
  try {
    program();
    // A program that simply returns also ends through stop(), so its files are closed.
    stop(0, StopKind::Normal);
  } catch (const SimStop& s) {
    return s.code;
  }
}

}  // namespace platform
