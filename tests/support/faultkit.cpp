#include "faultkit.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "harness.h"

namespace faults {

using Clock = std::chrono::steady_clock;

namespace {

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// --- Line ---

Line::Line() {
  char name[128];
  termios raw{};
  cfmakeraw(&raw);
  if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty");
  path_ = name;
  setNonBlocking(master_);
  setNonBlocking(slave_);
  // Neither end goes to the programs the test starts: a hang-up must be one.
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Line::~Line() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void Line::send(const std::vector<BYTE>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      throw std::runtime_error("write to the line");
    } else {
      pollfd p = {master_, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }
}

bool Line::waitUntilOpened(std::chrono::milliseconds timeout) const {
  return waitForSpeed(slave_, B115200, timeout);
}

std::vector<BYTE> Line::takeUnread() {
  std::vector<BYTE> unread;
  BYTE buffer[4096];
  for (;;) {
    ssize_t n = ::read(slave_, buffer, sizeof buffer);
    if (n <= 0) break;
    unread.insert(unread.end(), buffer, buffer + n);
  }
  return unread;
}

void Line::hangUp() {
  ::close(master_);
  master_ = -1;
  ::close(slave_);
  slave_ = -1;
}

// --- Sender ---

Sender::Sender(Line& line, std::vector<BYTE> stream, unsigned bytesPerSecond, bool honourFlow)
    : line_(line), stream_(std::move(stream)), rate_(bytesPerSecond), honourFlow_(honourFlow) {}

Sender::~Sender() { stop(); }

void Sender::start() {
  thread_ = std::thread([this] { run(); });
}

void Sender::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<FlowEvent> Sender::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

std::string Sender::otherBytes() {
  std::lock_guard lock(mutex_);
  return other_;
}

bool Sender::waitForEvents(std::size_t count, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (events().size() < count) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool Sender::waitUntilDone(std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void Sender::takeReplies() {
  BYTE buffer[256];
  for (;;) {
    ssize_t n = ::read(line_.master(), buffer, sizeof buffer);
    if (n <= 0) return;
    std::lock_guard lock(mutex_);
    for (ssize_t i = 0; i < n; ++i) {
      BYTE b = buffer[i];
      if (honourFlow_ && (b == 0x13 || b == 0x11)) {
        halted_ = b == 0x13;
        events_.push_back({b == 0x13, sent_});
      } else {
        other_ += static_cast<char>(b);
      }
    }
  }
}

void Sender::run() {
  // A UART sends one byte per character time; a few may be queued at once.
  constexpr double kBurst = 16;
  double credit = 0;
  auto last = Clock::now();
  while (!stopping_ && !done()) {
    takeReplies();
    auto now = Clock::now();
    double elapsed = std::chrono::duration<double>(now - last).count();
    last = now;
    if (halted_) {
      credit = 0;
      std::this_thread::sleep_for(200us);
      continue;
    }
    std::size_t want = stream_.size() - sent_;
    if (rate_ != 0) {
      credit = std::min(kBurst, credit + elapsed * rate_);
      want = std::min(want, static_cast<std::size_t>(credit));
    }
    if (want > 0) {
      ssize_t n = ::write(line_.master(), stream_.data() + sent_, want);
      if (n > 0) {
        sent_ += static_cast<std::size_t>(n);
        credit -= static_cast<double>(n);
      }
    }
    std::this_thread::sleep_for(rate_ != 0 ? 300us : 1ms);
  }
  // Replies that come after the last byte still count.
  for (int i = 0; i < 50 && !stopping_; ++i) {
    takeReplies();
    std::this_thread::sleep_for(1ms);
  }
}

// --- TerminalProcess ---

TerminalProcess::TerminalProcess(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& dir, const std::vector<std::string>& env) {
  winsize size{};
  size.ws_col = 160;
  size.ws_row = 50;
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
    throw std::runtime_error("openpty");
  ::tcgetattr(slave_, &initial_);
  // A terminal as a desktop's is: xterm's, in a UTF-8 locale, unless the test says otherwise.
  std::vector<std::string> extra = {"TERM=xterm-256color", "LC_ALL=C.UTF-8"};
  extra.insert(extra.end(), env.begin(), env.end());
  std::vector<std::string> environment = e2e::testEnvironment(extra, true);
  // A variable given later wins over the same one earlier (the inherited one too).
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (std::size_t i = 0; i < environment.size(); ++i) {
    for (std::size_t later = i + 1; later < environment.size(); ++later) {
      if (nameOf(environment[later]) == nameOf(environment[i])) {
        environment.erase(environment.begin() + static_cast<std::ptrdiff_t>(i--));
        break;
      }
    }
  }
  std::vector<char*> envp = e2e::cStrings(environment);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = e2e::cStrings(all);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, 0);
    ::dup2(slave_, 1);
    ::dup2(slave_, 2);
    ::close(master_);
    if (slave_ > 2) ::close(slave_);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  reader_ = std::thread([this] { readLoop(); });
}

void TerminalProcess::resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

TerminalProcess::~TerminalProcess() {
  if (status_ == -2 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  stopping_ = true;
  reader_.join();
  ::close(master_);
  ::close(slave_);
}

void TerminalProcess::readLoop() {
  char buffer[4096];
  while (!stopping_) {
    pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

void TerminalProcess::type(const std::string& keys) {
  [[maybe_unused]] ssize_t n = ::write(master_, keys.data(), keys.size());
}

void TerminalProcess::signal(int number) { ::kill(pid_, number); }

int TerminalProcess::wait(std::chrono::milliseconds timeout) {
  if (status_ == -2) {
    status_ = e2e::waitForExit(
        pid_, timeout, [](void*) { std::this_thread::sleep_for(5ms); }, nullptr);
  }
  // What the program wrote last is read before anyone looks.
  std::this_thread::sleep_for(50ms);
  return status_;
}

std::string TerminalProcess::output() {
  std::lock_guard lock(mutex_);
  return output_;
}

bool TerminalProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (output().find(text) == std::string::npos) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

termios TerminalProcess::settings() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

// --- Helpers ---

bool waitForSpeed(int fd, speed_t speed, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  for (;;) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0 && cfgetospeed(&t) == speed) break;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  // The settings go out with the line control write; the interrupt is enabled by the
  // next two register writes.
  std::this_thread::sleep_for(20ms);
  return true;
}

double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<BYTE> printerStream(std::size_t size, unsigned seed, bool textOnly) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<BYTE> out;
  while (out.size() < size) {
    if (!textOnly && pick(8) == 0) {
      // A graphics block; counts 0 (256 bytes), 166 (a full printer row) and any other.
      static constexpr int kCounts[] = {0, 166, 1, 6, 27};
      int count = pick(3) == 0 ? kCounts[pick(5)] : pick(256);
      out.push_back(27);
      out.push_back(static_cast<BYTE>(count));
      for (int k = 0; k < (count == 0 ? 256 : count); ++k)
        out.push_back(static_cast<BYTE>(random()));
    }
    int length = 1 + pick(24);
    for (int k = 0; k < length; ++k) {
      int kind = textOnly ? 0 : pick(10);
      BYTE b;
      if (kind < 7) {
        b = static_cast<BYTE>(32 + pick(95));
      } else if (kind < 9) {
        b = static_cast<BYTE>(128 + pick(128));  // named and octal codes
      } else {
        b = static_cast<BYTE>(pick(32));
        if (b == 27 || b == 10 || b == 13) b = 12;
      }
      out.push_back(b);
    }
    out.push_back('\r');
    out.push_back('\n');
  }
  return out;
}

}  // namespace faults
