#include "platform/host/hostmachine.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <thread>

#include "platform/bios.h"
#include "platform/hostio/vgapng.h"

namespace platform {

namespace {

// The exit code of an interruption that is not a signal (window closed, end of input).
constexpr int kInterruptedCode = 130;

std::atomic<int> g_signal{0};
// Job control: a stop was asked for (SIGTSTP), or the program was continued (SIGCONT).
std::atomic<bool> g_stopAsked{false};
std::atomic<bool> g_continued{false};
int g_wakePipe[2] = {-1, -1};
std::atomic<Keys*> g_keys{nullptr};
HostMachine* g_host = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

void onSignal(int number) {
  g_signal = number;
  char c = 0;
  [[maybe_unused]] ssize_t n = ::write(g_wakePipe[1], &c, 1);
}

void onStopAsked(int) {
  g_stopAsked = true;
  char c = 0;
  [[maybe_unused]] ssize_t n = ::write(g_wakePipe[1], &c, 1);
}

void onContinued(int) { g_continued = true; }

}  // namespace

void HostMachine::wake() {
  if (Keys* keys = g_keys) keys->wake();
}

void HostMachine::onTerminate() {
  // An exception nobody caught: the terminal is given back before the report.
  if (g_host) g_host->restoreConsole();
  if (g_previousTerminate) g_previousTerminate();
  std::abort();
}

HostMachine::HostMachine(int argc, char** argv, std::string_view keys) : argc_(argc), argv_(argv) {
  [[maybe_unused]] int ok = ::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = onStopAsked;
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  stop.sa_handler = onContinued;
  ::sigaction(SIGCONT, &stop, nullptr);

  console_ = openConsole(g_wakePipe[0], g_wakePipe[1]);
  console_.display->setKeys(keys);
  g_keys = console_.keys.get();
  g_host = this;
  g_previousTerminate = std::set_terminate(&HostMachine::onTerminate);

  static const char* const kDefaults[2] = {"/dev/ttyS0", "/dev/ttyS1"};
  static const char* const kNames[2] = {"ZORP_COM1", "ZORP_COM2"};
  for (int p = 0; p < 2; ++p) {
    const char* setting = std::getenv(kNames[p]);
    devices_[p] = std::make_unique<SerialDevice>(*this, p, setting && *setting ? setting : kDefaults[p],
                                                 &HostMachine::wake);
    uart[p].connect(devices_[p].get());
  }
}

HostMachine::~HostMachine() {
  restoreAll();
  g_keys = nullptr;
  g_host = nullptr;
}

void HostMachine::act(Keys::Events events) {
  for (int i = 0; i < events.screenshots; ++i) screenshotOnDemand();
  if (events.ended) stop(kInterruptedCode, StopKind::Interruption);
}

void HostMachine::service() {
  if (int number = g_signal.load()) stop(128 + number, StopKind::Interruption);
  if (g_stopAsked.exchange(false)) {
    // The terminal as it was found while stopped; SIGSTOP, since a program in a
    // session of its own would not be stopped by SIGTSTP.
    console_.display->suspend();
    console_.keys->suspend();
    ::raise(SIGSTOP);
  }
  if (g_continued.exchange(false)) {
    console_.keys->resume();
    console_.display->resume();
  }
  act(console_.keys->service(keyboard));
  console_.display->present(VIDEOMEMORY, videoMode);
}

void HostMachine::pollKeyboard(bool waiting) { act(console_.keys->poll(keyboard, waiting)); }

void HostMachine::waitForEvent(int ms) { console_.keys->wait(ms); }

void HostMachine::consoleLine(std::string_view line) { console_.display->consoleLine(line); }

void HostMachine::videoModeChanged() {
  if (shownMode_ == MODEGRAPHICS && videoMode != MODEGRAPHICS) screenshot();
  shownMode_ = videoMode;
  console_.display->modeChanged(videoMode);
  console_.display->present(VIDEOMEMORY, videoMode);
}

void HostMachine::videoScrolling(const BYTE* leaving, WORD bytes) {
  console_.display->videoScrolling(leaving, bytes);
}

void HostMachine::delay(WORD ms) {
  if (!inInterrupt()) service();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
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
  if (writeNewScreenshot(path, VIDEOMEMORY)) {
    consoleLine("Screenshot: " + path);
  } else {
    consoleLine("Screenshot: cannot write " + path);
  }
}

void HostMachine::restoreAll() {
  for (auto& device : devices_) {
    if (device) device->shutdown();
  }
  restoreConsole();
}

void HostMachine::restoreConsole() {
  // The display first: it leaves its screen while the terminal is still raw.
  if (console_.display) console_.display->restore();
  if (console_.keys) console_.keys->restore();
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

void runOnHost(int argc, char** argv, void (*program)(), std::string_view keys) {
  static HostMachine host(argc, argv, keys);
  installMachine(&host);
  program();
  host.stop(0, StopKind::Normal);
}

}  // namespace platform
