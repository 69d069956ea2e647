#include "platform/host/hostmachine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "platform/bios.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Keys are read from a terminal or pipe at most this often: a keyboard types in real
// time, so a loop that discards waiting keys ends even when the input never does.
constexpr milliseconds kKeyReadInterval{10};
// ESC alone: nothing else followed within this time.
constexpr milliseconds kEscTimeout{50};
// The exit code of an interruption that is not a signal (window closed, end of input).
constexpr int kInterruptedCode = 130;

// Milliseconds until `t`, rounded up so that a wait never ends just short of it.
int millisecondsUntil(Clock::time_point t, Clock::time_point now) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - now).count();
  return us <= 0 ? 0 : static_cast<int>((us + 999) / 1000);
}

std::atomic<int> g_signal{0};
std::atomic<bool> g_sleeping{false};
int g_wakePipe[2] = {-1, -1};
std::atomic<Display*> g_display{nullptr};

void onSignal(int number) {
  g_signal = number;
  char c = 0;
  [[maybe_unused]] ssize_t n = ::write(g_wakePipe[1], &c, 1);
}

void drainWakePipe() {
  char buffer[64];
  while (::read(g_wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

void HostMachine::wake() {
  if (g_sleeping) {
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(g_wakePipe[1], &c, 1);
  }
  if (Display* d = g_display) d->wake();
}

HostMachine::HostMachine(int argc, char** argv) : argc_(argc), argv_(argv) {
  [[maybe_unused]] int ok = ::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  display_ = makeDisplay();
  g_display = display_.get();

  if (!display_->hasKeyboard() && display_->keyFd() < 0 && isatty(STDIN_FILENO) &&
      ::tcgetattr(STDIN_FILENO, &stdinSaved_) == 0) {
    termios raw = stdinSaved_;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    stdinRaw_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }

  static const char* const kDefaults[2] = {"/dev/ttyS0", "/dev/ttyS1"};
  static const char* const kNames[2] = {"ZORP_COM1", "ZORP_COM2"};
  for (int p = 0; p < 2; ++p) {
    const char* setting = std::getenv(kNames[p]);
    devices_[p] = std::make_unique<SerialDevice>(*this, p, setting && *setting ? setting : kDefaults[p],
                                                 &HostMachine::wake);
    uart[p].connect(devices_[p].get());
  }
}

HostMachine::~HostMachine() { restoreAll(); }

int HostMachine::keyFd() const {
  if (display_->hasKeyboard()) return -1;
  int fd = display_->keyFd();
  return fd >= 0 ? fd : STDIN_FILENO;
}

void HostMachine::service() {
  if (int number = g_signal.load()) stop(128 + number, StopKind::Interruption);
  if (display_->hasKeyboard()) {
    Display::Events events{keyboard};
    display_->pumpEvents(events);
    if (events.screenshot) screenshotOnDemand();
    if (events.closed) stop(kInterruptedCode, StopKind::Interruption);
  }
  display_->present(VIDEOMEMORY, videoMode);
}

void HostMachine::readKeyInput() {
  int fd = keyFd();
  if (fd < 0 || keysEnded_) return;
  pollfd p = {fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  BYTE buffer[256];
  // No more than the BIOS buffer can take: what is not read yet is not typed yet.
  std::size_t want = std::min({sizeof buffer, decoder_.room(), std::max<std::size_t>(keyboard.room(), 1)});
  if (want == 0) return;
  ssize_t n = ::read(fd, buffer, want);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    keysEnded_ = true;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) decoder_.feed(buffer[i]);
}

void HostMachine::pollKeyboard(bool waiting) {
  if (display_->hasKeyboard()) return;
  auto now = Clock::now();
  if ((waiting && keyboard.empty()) || now - lastKeyRead_ >= kKeyReadInterval) {
    lastKeyRead_ = now;
    readKeyInput();
  }
  bool partial = decoder_.waitingForMore();
  if (partial && escSeen_ == Clock::time_point{}) escSeen_ = now;
  bool timedOut = keysEnded_ || (partial && now - escSeen_ >= kEscTimeout);
  BiosKey key{};
  while (!keyboard.full() && decoder_.next(key, timedOut)) {
    if (key.character == 0 && key.scan == kScreenshotScan) {
      screenshotOnDemand();
    } else {
      keyboard.push(key.character, key.scan);
    }
  }
  if (!decoder_.waitingForMore()) escSeen_ = {};
  if (keysEnded_ && decoder_.empty() && !keyboard.ready()) {
    stop(kInterruptedCode, StopKind::Interruption);
  }
}

void HostMachine::waitForEvent(int ms) {
  if (display_->hasEventWait()) {
    display_->waitEvents(ms);
    return;
  }
  auto now = Clock::now();
  int timeout = ms;
  if (escSeen_ != Clock::time_point{}) {
    timeout = std::min(timeout, millisecondsUntil(escSeen_ + kEscTimeout, now));
  }
  pollfd fds[2] = {{g_wakePipe[0], POLLIN, 0}, {-1, POLLIN, 0}};
  int fd = keyFd();
  if (fd >= 0 && !keysEnded_ && decoder_.room() > 0) {
    auto sinceRead = now - lastKeyRead_;
    if (sinceRead >= kKeyReadInterval) {
      fds[1].fd = fd;
    } else {
      timeout = std::min(timeout, millisecondsUntil(lastKeyRead_ + kKeyReadInterval, now));
    }
  }
  g_sleeping = true;
  ::poll(fds, 2, timeout);
  g_sleeping = false;
  drainWakePipe();
}

void HostMachine::consoleLine(std::string_view line) { display_->consoleLine(line); }

void HostMachine::videoModeChanged() {
  if (shownMode_ == MODEGRAPHICS && videoMode != MODEGRAPHICS) screenshot();
  shownMode_ = videoMode;
  display_->modeChanged(videoMode);
  display_->present(VIDEOMEMORY, videoMode);
}

void HostMachine::delay(WORD ms) {
  if (!inInterrupt()) service();
  std::this_thread::sleep_for(milliseconds(ms));
}

void HostMachine::screenshot() {
  const char* path = std::getenv("ZORP_SCREENSHOT");
  if (path && *path && !writeScreenshot(path, VIDEOMEMORY)) {
    consoleLine(std::string("ZORP_SCREENSHOT: cannot write ") + path);
  }
}

void HostMachine::screenshotOnDemand() {
  const char* setting = std::getenv("ZORP_SCREENSHOT");
  std::string path;
  if (setting && *setting) {
    path = setting;
  } else {
    std::time_t now = std::time(nullptr);
    char name[64];
    std::strftime(name, sizeof name, "screenshot-%Y%m%d-%H%M%S.png", std::localtime(&now));
    path = name;
  }
  if (writeScreenshot(path.c_str(), VIDEOMEMORY)) {
    consoleLine("Screenshot: " + path);
  } else {
    consoleLine("Screenshot: cannot write " + path);
  }
}

void HostMachine::restoreAll() {
  for (auto& device : devices_) {
    if (device) device->shutdown();
  }
  if (display_) display_->restore();
  if (stdinRaw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &stdinSaved_);
  stdinRaw_ = false;
}

void HostMachine::endProgram(int code, StopKind kind) {
  if (kind != StopKind::Normal && videoMode == MODEGRAPHICS) screenshot();
  restoreAll();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

WORD HostMachine::paramCount() { return static_cast<WORD>(argc_ > 1 ? argc_ - 1 : 0); }

std::string_view HostMachine::paramStr(WORD n) {
  if (n == 0 || n >= argc_) return {};
  return argv_[n];
}

void runOnHost(int argc, char** argv, void (*program)()) {
  static HostMachine host(argc, argv);
  installMachine(&host);
  program();
  host.stop(0, StopKind::Normal);
}

}  // namespace platform
