#include "platform/host/keys/terminalkeys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/charset.h"
#include "platform/host/clock.h"
#include "platform/scancodes.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Keys are read at most this often: a keyboard types in real time, so a loop that
// discards waiting keys ends even when the input never does.
constexpr milliseconds kReadInterval{10};

void drain(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {}
}

}  // namespace

TerminalKeys::TerminalKeys(int fd, int wakeRead, int wakeWrite, bool screenshotKey)
    : fd_(fd), wakeRead_(wakeRead), wakeWrite_(wakeWrite), screenshotKey_(screenshotKey) {}

bool TerminalKeys::makeRaw() {
  if (raw_) return true;
  if (!::isatty(fd_) || ::tcgetattr(fd_, &saved_) != 0) return false;
  termios raw = saved_;
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  rawMode_ = raw;
  // A terminal in a locale that is not UTF-8 may send Alt as the key's code + 128.
  if (raw_) decoder_.setEightBitAlt(localeCharset().eightBitAlt);
  return raw_;
}

void TerminalKeys::restore() {
  if (raw_) ::tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
  suspended_ = false;
}

void TerminalKeys::suspend() {
  if (!raw_) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
  suspended_ = true;
}

void TerminalKeys::resume() {
  // After a stop the shell may have set the terminal's modes back: raw mode again.
  if (!raw_ && !suspended_) return;
  ::tcsetattr(fd_, TCSANOW, &rawMode_);
  raw_ = true;
  suspended_ = false;
}

void TerminalKeys::read(const KeyboardBuffer& keyboard, Clock::time_point now) {
  // No more than the BIOS buffer can take: what is not taken yet is not typed yet.
  std::size_t want = std::min(decoder_.room(), std::max<std::size_t>(keyboard.room(), 1));
  if (want == 0) return;
  // The bytes read before keep the time they came: a read happens only when fewer are
  // waiting than are typed now, so all of them are typed in this call, ahead of the new.
  std::size_t earlier = pending_;
  Clock::time_point earlierAt = readAt_;
  if (pending_ < want && !ended_) {
    if (pending_ == 0) pendingFirst_ = 0;
    if (pendingFirst_ > 0) {
      std::memmove(readAhead_, readAhead_ + pendingFirst_, pending_);
      pendingFirst_ = 0;
    }
    pollfd p = {fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      ssize_t n = ::read(fd_, readAhead_ + pending_, sizeof readAhead_ - pending_);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        ended_ = true;
      } else if (n > 0) {
        pending_ += static_cast<std::size_t>(n);
        readAt_ = now;
      }
    }
  }
  std::size_t n = std::min(want, pending_);
  for (std::size_t i = 0; i < n; ++i)
    decoder_.feed(readAhead_[pendingFirst_ + i], i < earlier ? earlierAt : readAt_);
  pendingFirst_ += n;
  pending_ -= n;
}

Keys::Events TerminalKeys::poll(KeyboardBuffer& keyboard, bool waiting) {
  Events events;
  // Input is read when the BIOS buffer is empty (or a key sequence is unfinished, so it
  // completes before its ESC times out): keys still in the buffer are the program's to
  // take first, and what was typed since waits for the look that finds it empty. So a
  // loop that takes the keys in the buffer one by one asks for neither input nor time.
  Clock::time_point now{};
  if (keyboard.empty() || decoder_.waitingForMore()) {
    now = Clock::now();
    if ((waiting && keyboard.empty()) || now - lastRead_ >= kReadInterval) {
      lastRead_ = now;
      read(keyboard, now);
    }
  }
  // Only an ESC waiting for more asks what time it is.
  if (now == Clock::time_point{} && decoder_.waitingForMore()) now = Clock::now();
  BiosKey key{};
  while (!keyboard.full() && decoder_.next(key, now, inputEnded())) {
    if (screenshotKey_ && key.character == 0 && key.scan == SCANF12) {
      ++events.screenshots;
    } else {
      keyboard.push(key.character, key.scan);
    }
  }
  events.ended = inputEnded() && decoder_.empty() && !keyboard.ready();
  return events;
}

void TerminalKeys::wait(int ms) {
  auto now = Clock::now();
  int timeout = ms;
  if (decoder_.waitingForMore()) {
    timeout = std::min(timeout, millisecondsUntil(decoder_.completeAt(), now));
  }
  pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {-1, POLLIN, 0}};
  bool reading = !inputEnded() && decoder_.room() > 0;
  if (reading && pending_ == 0) {
    fds[1].fd = fd_;
  } else if (reading) {
    timeout = std::min(timeout, millisecondsUntil(lastRead_ + kReadInterval, now));
  }
  sleeping_ = true;
  ::poll(fds, 2, timeout);
  // Input that arrives sooner than the keyboard's pace allows a read ends the wait only
  // once a read is allowed (or for a received byte or a signal): an idle program sleeps
  // the whole wait, and one that has input does not spin until it may read it.
  if (fds[1].fd >= 0 && fds[1].revents != 0 && !(fds[0].revents & POLLIN)) {
    now = Clock::now();
    if (now - lastRead_ < kReadInterval) {
      fds[1].fd = -1;
      ::poll(fds, 2, millisecondsUntil(lastRead_ + kReadInterval, now));
    }
  }
  sleeping_ = false;
  drain(wakeRead_);
}

void TerminalKeys::wake() {
  if (sleeping_) {
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &c, 1);
  }
}

}  // namespace platform
