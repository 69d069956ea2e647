#include "platform/host/hostmachine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <thread>

#include "platform/bios.h"
#include "platform/host/datadirs.h"
#include "platform/host/fd.h"
#include "platform/host/holders.h"
#include "platform/host/kicker.h"
#include "platform/host/stopnotice.h"
#include "platform/hostio/vgapng.h"

namespace platform {

namespace {

// The exit code of an interruption that is not a signal (window closed, end of input).
constexpr int kInterruptedCode = 130;

// Job control: a stop was asked for (SIGTSTP), or the program was continued (SIGCONT).
std::atomic<bool> g_stopAsked{false};
std::atomic<bool> g_continued{false};
int g_wakePipe[2] = {-1, -1};
std::atomic<Keys*> g_keys{nullptr};
HostMachine* g_host = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

void onSignal(int number) {
  int errorBefore = errno;
  bool first = interruptionRequested() == 0;
  if (first) requestInterruption(number);
  char c = 0;
  [[maybe_unused]] ssize_t n = ::write(g_wakePipe[1], &c, 1);
  if (first) kickProgramThread();
  errno = errorBefore;
}

// Descriptors 0 to 2 closed at start-up are opened on /dev/null before anything else,
// so that no file of the program (the wake-up pipe, a log) takes one of them and is
// read as the keyboard or written as the console. A closed standard input is then the
// end of input.
void openMissingStandardFiles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    Fd opened(::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
    if (opened.get() == fd) {
      opened.release();  // it took the free number itself
    } else if (opened) {
      ::dup2(opened.get(), fd);
    }
  }
}

void onStopAsked(int) {
  g_stopAsked = true;
  char c = 0;
  [[maybe_unused]] ssize_t n = ::write(g_wakePipe[1], &c, 1);
}

void onContinued(int) { g_continued = true; }

// Takes a flag that another thread or a signal handler sets. The plain look first keeps
// the usual case, nothing set, free of a locked instruction at every service entry.
bool take(std::atomic<bool>& flag) {
  return flag.load(std::memory_order_relaxed) && flag.exchange(false);
}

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

HostMachine::HostMachine(int argc, char** argv, const HostOptions& options)
    : argc_(argc), argv_(argv) {
  openMissingStandardFiles();
  // A file the program is refused for its lock is said with its holder's name.
  FileTable::lockHolder = [](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::string("another program");
    return holders::describeFlockHolder(st.st_dev, st.st_ino, program_invocation_short_name);
  };
  // Signals and the lines end the program's waits through this pipe: without it the
  // program could not be interrupted, so it does not start (EX_OSERR), before anything
  // of the terminal or the files is touched.
  if (::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "%s: cannot start: %s\n", program_invocation_short_name,
                 std::strerror(errno));
    std::exit(stopnotice::stopped(71));
  }
  startKicker();
  // Without SA_RESTART: a blocking call returns (EINTR) and sees the interruption.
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
  console_.display->setKeys(options.folder.empty() ? options.keys
                                                   : "in " + options.folder + " - " + options.keys);
  quitScan_ = options.quitScan;
  g_keys = console_.keys.get();
  g_host = this;
  g_previousTerminate = std::set_terminate(&HostMachine::onTerminate);

  dataDirs = installedDataDirs();
  static const char* const kDefaults[2] = {"/dev/ttyS0", "/dev/ttyS1"};
  static const char* const kNames[2] = {"ZORP_COM1", "ZORP_COM2"};
  for (int p = 0; p < 2; ++p) {
    // The line named on the command line stands behind whichever port the program
    // opens; a port is closed before another is opened, so the two never clash.
    const char* setting = std::getenv(kNames[p]);
    std::string line = !options.line.empty() ? options.line
                       : setting && *setting ? std::string(setting)
                                             : std::string(kDefaults[p]);
    devices_[p] = std::make_unique<SerialPort>(*this, p, line, *this);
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

void HostMachine::lineMessage(std::string text) {
  {
    std::lock_guard lock(newsMutex_);
    messages_.push_back(std::move(text));
  }
  statusChanged_ = true;
  wake();
}

void HostMachine::lineStatusChanged() {
  statusChanged_ = true;
  wake();
}

void HostMachine::showLineNews() {
  if (!take(statusChanged_)) return;
  std::vector<std::string> messages;
  {
    std::lock_guard lock(newsMutex_);
    messages.swap(messages_);
  }
  for (const auto& line : messages) consoleLine(line);
  std::string status;
  for (auto& device : devices_) {
    std::string text = device ? device->statusText() : std::string();
    if (text.empty()) continue;
    if (!status.empty()) status += "; ";
    status += text;
  }
  if (status != shownStatus_ && console_.display) {
    shownStatus_ = status;
    console_.display->setStatus(status);
  }
}

void HostMachine::service() {
  showLineNews();
  if (int number = interruptionRequested()) interrupted(number);
  if (take(g_stopAsked)) {
    // The terminal as it was found while stopped; SIGSTOP, since a program in a
    // session of its own would not be stopped by SIGTSTP.
    console_.display->suspend();
    console_.keys->suspend();
    ::raise(SIGSTOP);
  }
  if (take(g_continued)) {
    console_.keys->resume();
    console_.display->resume();
  }
  act(console_.keys->service(keyboard));
  holdQuitKey();
  console_.display->present(VIDEOMEMORY, videoMode);
}

void HostMachine::pollKeyboard(bool waiting) {
  Keys::Events events = console_.keys->poll(keyboard, waiting);
  // The end of key input ends the program only when it looks for a key and none will
  // ever come: while it waits for one, or polls for one again and again. A single look
  // (the end of a loop that discards keys typed ahead) just finds none.
  if (!waiting && !services.idlePoll) events.ended = false;
  act(events);
  holdQuitKey();
}

void HostMachine::holdQuitKey() {
  // Until the program stops taking what is handed over, as at an interruption.
  constexpr auto kCatchUp = std::chrono::milliseconds(500);
  if (quitScan_ == 0) return;
  if (quit_ == Quit::Passed) {
    if (keyboard.holdsExtended(quitScan_)) return;  // not read yet
    quit_ = Quit::None;
  }
  auto now = std::chrono::steady_clock::now();
  auto delivered = [this] {
    std::uint64_t total = 0;
    for (auto& device : devices_) total += device ? device->delivered() : 0;
    return total;
  };
  if (quit_ == Quit::None) {
    if (!keyboard.removeExtended(quitScan_)) return;
    for (auto& device : devices_) {
      if (device) device->handOverHeld();
    }
    quit_ = Quit::Held;
    quitDelivered_ = delivered();
    quitProgress_ = now;
  }
  bool busy = false;
  for (auto& device : devices_) busy = busy || (device && device->handingOver());
  if (std::uint64_t total = delivered(); total != quitDelivered_) {
    quitDelivered_ = total;
    quitProgress_ = now;
  }
  if (busy && now - quitProgress_ < kCatchUp) return;
  keyboard.pushExtended(quitScan_);
  quit_ = Quit::Passed;
}

bool HostMachine::handOverLeftovers() {
  bool moved = false;
  for (int p = 0; p < 2; ++p) {
    // A byte the routine left in the UART (its ring was full) is offered again first.
    if (uart[p].holding()) {
      retryReceive(p);
      moved = moved || !uart[p].holding();
    }
    std::vector<BYTE>& bytes = leftover_[p];
    std::size_t& taken = leftoverTaken_[p];
    if (taken >= bytes.size()) continue;
    std::size_t now = receive(p, bytes.data() + taken, bytes.size() - taken, true).taken;
    taken += now;
    moved = moved || now > 0;
  }
  return moved;
}

void HostMachine::waitForEvent(int ms) {
  // The program has caught up with what it received: an interruption ends it now,
  // unless the lines closed only since the program last looked at them, or bytes they
  // had taken off are still being handed over.
  if (int number = interruptionRequested()) {
    if (linesClosedAt_ == std::chrono::steady_clock::time_point{}) interrupted(number);
    if (handOverLeftovers()) handedOver_ = true;
    // Bytes handed over since the last wait, or one a full ring left in a UART: the
    // program has not caught up (a port that never takes it is ended by the time limit).
    bool behind = linesJustClosed_ || handedOver_ || uart[0].holding() || uart[1].holding();
    if (!behind) stop(128 + number, StopKind::Interruption);
    if (handedOver_) linesClosedAt_ = std::chrono::steady_clock::now();
    linesJustClosed_ = false;
    handedOver_ = false;
    return;
  }
  console_.keys->wait(idleWaitMs(ms, *console_.display));
}

void HostMachine::interrupted(int number) {
  // Bytes already taken off a line are the log's: the lines take no more, what they hold
  // is handed over as the program makes room, and the program ends once it has caught up
  // (its next idle wait) or a moment after it last made room.
  constexpr auto kCatchUp = std::chrono::milliseconds(500);
  auto now = std::chrono::steady_clock::now();
  if (linesClosedAt_ == std::chrono::steady_clock::time_point{}) {
    for (int p = 0; p < 2; ++p) {
      if (devices_[p]) devices_[p]->shutdown(&leftover_[p]);
    }
    linesClosedAt_ = now;
    linesJustClosed_ = true;
    return;
  }
  if (handOverLeftovers()) {
    linesClosedAt_ = now;
    handedOver_ = true;
  }
  if (now - linesClosedAt_ >= kCatchUp) stop(128 + number, StopKind::Interruption);
}

void HostMachine::showLine(std::string_view line) { console_.display->consoleLine(line); }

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
  showLineNews();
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
  // A failure, told where the person looks when nothing else shows it (a start from the
  // desktop's menu); an interruption is the person's own doing.
  stopnotice::stopped(kind == StopKind::Interruption ? 0 : code);
  std::_Exit(code);
}

WORD HostMachine::paramCount() { return static_cast<WORD>(argc_ > 1 ? argc_ - 1 : 0); }

std::string_view HostMachine::paramStr(WORD n) {
  if (n == 0 || n >= argc_) return {};
  return argv_[n];
}

void runOnHost(int argc, char** argv, void (*program)(), const HostOptions& options) {
  static HostMachine host(argc, argv, options);
  installMachine(&host);
  program();
  host.stop(0, StopKind::Normal);
}

}  // namespace platform
