#include "platform/host/lines/serialdevice.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/hostio/rawline.h"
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
// What a datagram line holds for the port beyond the kernel's own buffer.
constexpr std::size_t kDatagramHold = 1 << 20;
constexpr std::size_t kMaxDatagram = 65536;

constexpr BYTE kXon = 0x11;
constexpr BYTE kXoff = 0x13;

speed_t speedFor(unsigned rate) {
  struct Entry {
    unsigned rate;
    speed_t speed;
  };
  static constexpr Entry kSpeeds[] = {{110, B110},     {150, B150},     {300, B300},
                                      {600, B600},     {1200, B1200},   {2400, B2400},
                                      {4800, B4800},   {9600, B9600},   {19200, B19200},
                                      {38400, B38400}, {57600, B57600}, {115200, B115200}};
  speed_t best = B9600;
  unsigned bestDiff = ~0u;
  for (const Entry& e : kSpeeds) {
    unsigned diff = e.rate > rate ? e.rate - rate : rate - e.rate;
    if (diff < bestDiff) {
      best = e.speed;
      bestDiff = diff;
    }
  }
  return best;
}

// Pseudo-terminal slaves are character devices with the Unix98 pty majors.
bool isPseudoTerminal(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned m = major(st.st_rdev);
  return (m >= 136 && m <= 143) || m == 5 /* /dev/ptmx */;
}

// Another process of ours that has the device `device` open (a `cat` left running
// takes no lock): its name, or empty. Processes of other users can't be looked at.
std::string otherHolder(dev_t device) {
  std::string found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  std::string self = std::to_string(::getpid());
  while (dirent* entry = ::readdir(proc)) {
    std::string pid = entry->d_name;
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])) || pid == self) continue;
    std::string fdDir = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) continue;
    while (dirent* fdEntry = ::readdir(fds)) {
      if (fdEntry->d_name[0] == '.') continue;
      struct stat st {};
      if (::stat((fdDir + "/" + fdEntry->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
          st.st_rdev == device) {
        char comm[64] = {};
        int c = ::open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
        if (c >= 0) {
          ssize_t n = ::read(c, comm, sizeof comm - 1);
          if (n > 0 && comm[n - 1] == '\n') comm[n - 1] = 0;
          ::close(c);
        }
        found = std::string(comm) + ", process " + pid;
        break;
      }
    }
    ::closedir(fds);
    if (!found.empty()) break;
  }
  ::closedir(proc);
  return found;
}

std::string addressText(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST], service[NI_MAXSERV];
  if (::getnameinfo(address, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  if (address->sa_family == AF_INET6) return std::string("[") + host + "]:" + service;
  return std::string(host) + ":" + service;
}

// A socket of `type` bound to or connected to the form's address. On failure -1 with
// errno set.
int networkSocket(const LineForm& form, int type, bool passive, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  int error = ::getaddrinfo(form.host.c_str(), form.port.c_str(), &hints, &found);
  if (error != 0) {
    why = form.host + ": " + ::gai_strerror(error);
    errno = error == EAI_AGAIN ? EAGAIN : EINVAL;
    return -1;
  }
  int fd = -1;
  int lastErrno = 0;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastErrno = errno;
      continue;
    }
    int ok = 0;
    if (passive) {
      int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      ok = ::bind(fd, a->ai_addr, a->ai_addrlen);
    } else {
      ok = ::connect(fd, a->ai_addr, a->ai_addrlen);
      if (ok != 0 && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) == 1) {
          int soError = 0;
          socklen_t len = sizeof soError;
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
          ok = soError ? -1 : 0;
          errno = soError;
        } else {
          errno = ETIMEDOUT;
        }
      }
    }
    if (ok == 0) break;
    lastErrno = errno;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    errno = lastErrno;
    why = std::strerror(lastErrno);
  }
  return fd;
}

}  // namespace

void applyLineSettings(termios& t, const LineSettings& s) {
  applyRawFraming(t, s.dataBits, s.stopBits, s.parity, speedFor(s.bitRate()));
}

std::string groupedCount(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

SerialDevice::SerialDevice(Machine& machine, int port, std::string setting, LineEvents& events)
    : machine_(machine), port_(port), setting_(std::move(setting)), events_(events) {}

SerialDevice::~SerialDevice() { shutdown(); }

// --- The program's side ---

void SerialDevice::attach() {
  shutdown();  // a port set up again opens its line afresh
  std::string error;
  auto form = parseLineForm(setting_, error);
  if (!form) {
    events_.lineMessage(portName() + ": " + error);
    setState(State::Failed);
    return;
  }
  form_ = *form;
  std::string why;
  bool connect = form_.kind == LineForm::Kind::Tcp;  // connected by the thread: it may take a while
  Outcome outcome = connect ? Outcome::Gone : openLine(why);
  if (outcome == Outcome::Gone && !connect) outcome = Outcome::Failed;
  if (outcome == Outcome::Failed) {
    events_.lineMessage(portName() + ": " + why);
    setState(State::Failed);
    return;
  }
  if (outcome == Outcome::InUse) events_.lineMessage(portName() + ": " + why);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    events_.lineMessage(portName() + ": cannot receive: " + std::strerror(errno));
    shutdown();
    setState(State::Failed);
    return;
  }
  setState(outcome == Outcome::Opened
               ? (form_.kind == LineForm::Kind::TcpListen ? State::Listening : State::Open)
           : outcome == Outcome::InUse ? State::InUse
                                       : State::Connecting);
  try {
    thread_ = std::thread([this] { receiveLoop(); });
  } catch (const std::system_error& e) {
    // Without its receiving thread the port hears nothing: it is closed, and the
    // program goes on with a line that stays silent.
    events_.lineMessage(portName() + ": cannot receive: " + e.what());
    shutdown();
    setState(State::Failed);
  }
}

void SerialDevice::detach() {
  shutdown();
  setState(State::Closed);
}

void SerialDevice::transmit(BYTE value) {
  // The receive routine halts the sender with XOFF; any XON lets it go on.
  if (value == kXoff && inInterrupt()) halted_ = true;
  if (value == kXon && halted_.exchange(false)) wakeThread();
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return;
  if (datagrams_) {
    if (peerAddress_.empty()) return;  // nobody to answer yet
    ::sendto(fd_, &value, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(peerAddress_.data()),
             static_cast<socklen_t>(peerAddress_.size()));
    return;
  }
  if (form_.network()) {
    ::send(fd_, &value, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    return;
  }
  // A UART always takes the byte; when the other side reads nothing for a while (a
  // pseudo-terminal nobody listens on) the byte is dropped rather than held.
  for (int tries = 0; tries < 10; ++tries) {
    ssize_t n = ::write(fd_, &value, 1);
    if (n == 1) return;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;  // line gone: dropped
    if (n < 0 && errno == EAGAIN) ::usleep(1000);
  }
}

void SerialDevice::lineSettings(const LineSettings& settings) {
  // Each character costs a start bit, its data bits, parity and stop bits on the line.
  bitsPerByte_ = 1 + settings.dataBits + (settings.parity != 'N') + settings.stopBits;
  bitRate_ = std::max(1u, settings.bitRate());
  paceReset_ = true;
  std::lock_guard lock(mutex_);
  settings_ = settings;
  settingsKnown_ = true;
  applySettingsLocked();
  if (state_ != State::Closed) events_.lineStatusChanged();
}

void SerialDevice::modemControl(bool dtr, bool rts) {
  // RTS off halts a sender under hardware flow control; RTS on lets it go on.
  if (!rts) {
    halted_ = true;
  } else if (halted_.exchange(false)) {
    wakeThread();
  }
  std::lock_guard lock(mutex_);
  dtr_ = dtr;
  rts_ = rts;
  applySettingsLocked();
}

void SerialDevice::applySettingsLocked() {
  int fd = slaveFd_ >= 0 ? slaveFd_ : fd_;
  if (fd < 0 || !tty_) return;
  if (settingsKnown_) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
      applyLineSettings(t, settings_);
      ::tcsetattr(fd, TCSANOW, &t);
    }
  }
  if (slaveFd_ >= 0 || isPseudoTerminal(fd)) return;  // a pseudo-terminal has no modem lines
  int bits = TIOCM_DTR;
  ::ioctl(fd, dtr_ ? TIOCMBIS : TIOCMBIC, &bits);
  bits = TIOCM_RTS;
  ::ioctl(fd, rts_ ? TIOCMBIS : TIOCMBIC, &bits);
}

void SerialDevice::shutdown(std::vector<BYTE>* undelivered) {
  if (thread_.joinable()) {
    stopping_ = true;
    wakeThread();
    thread_.join();
    reportLosses();  // an episode still going on is told as it stands
  }
  if (undelivered) {
    undelivered->insert(undelivered->end(), chunk_ + pendingPos_, chunk_ + pendingEnd_);
    for (std::size_t k = 0; k < heldCount_; ++k) {
      undelivered->push_back(held_[(heldStart_ + k) % held_.size()]);
    }
  }
  stopping_ = false;
  closeLine();
  {
    std::lock_guard lock(mutex_);
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
  halted_ = false;
  pendingPos_ = pendingEnd_ = 0;
  held_.clear();
  held_.shrink_to_fit();
  heldStart_ = heldCount_ = 0;
  lost_ = hostLost_ = 0;
  goneReported_ = false;
  idle_ = true;
}

void SerialDevice::wakeThread() {
  if (wakeFd_ < 0) return;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// --- Opening and closing ---

SerialDevice::Outcome SerialDevice::openLine(std::string& why) {
  switch (form_.kind) {
    case LineForm::Kind::Device:
      return openDevice(why);
    case LineForm::Kind::Pty:
      return openPty(why);
    case LineForm::Kind::Udp:
      return openUdp(why);
    case LineForm::Kind::Tcp:
      return openTcp(why);
    case LineForm::Kind::TcpListen:
      return openListener(why);
  }
  return Outcome::Failed;
}

SerialDevice::Outcome SerialDevice::openDevice(std::string& why) {
  const std::string& path = form_.path;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    if (error == EBUSY) {
      why = path + " is in use by another program";
      return Outcome::InUse;
    }
    why = "cannot open " + path + ": " + std::strerror(error);
    if (error == EACCES) why += " (serial devices are for the dialout group)";
    bool absent = error == ENOENT || error == ENXIO || error == ENODEV || error == EIO;
    return absent ? Outcome::Gone : Outcome::Failed;
  }
  // One program at a time: an exclusive lock for programs that look (serial terminals
  // do), the terminal's own exclusive mode against later opens, and a look for a
  // program of ours that already has it open without either.
  struct stat st {};
  ::fstat(fd, &st);
  bool tty = ::isatty(fd);
  bool pty = tty && isPseudoTerminal(fd);
  std::string holder;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    holder = "?";
  } else if (tty && !pty) {
    holder = otherHolder(st.st_rdev);
  }
  if (!holder.empty()) {
    ::close(fd);
    why = path + " is in use by another program" + (holder == "?" ? "" : " (" + holder + ")");
    return Outcome::InUse;
  }
  bool exclusive = tty && !pty && ::ioctl(fd, TIOCEXCL) == 0;
  std::lock_guard lock(mutex_);
  fd_ = fd;
  exclusive_ = exclusive;
  restoreSettings_ = tty && ::tcgetattr(fd, &saved_) == 0;
  // A pseudo-terminal delivers as fast as it is written; a FIFO or a file has no wire to
  // overrun; a device's sender stops by its own wire.
  takeKindLocked(
      {.tty = tty, .paced = pty, .holdsBack = !tty, .holdAtHalt = pty || !tty, .datagrams = false});
  applySettingsLocked();
  return Outcome::Opened;
}

// A pseudo-terminal of our own, a datagram socket, a stream socket (connected or
// accepted): paced at the bit rate; held back while the sender is halted, except a
// datagram line, whose sender can't be held.
constexpr LineKind kPtyLine{
    .tty = true, .paced = true, .holdsBack = false, .holdAtHalt = true, .datagrams = false};
constexpr LineKind kDatagramLine{
    .tty = false, .paced = true, .holdsBack = false, .holdAtHalt = false, .datagrams = true};
constexpr LineKind kStreamLine{
    .tty = false, .paced = true, .holdsBack = false, .holdAtHalt = true, .datagrams = false};

void SerialDevice::takeKindLocked(const LineKind& kind) {
  tty_ = kind.tty;
  paced_ = kind.paced;
  holdsBack_ = kind.holdsBack;
  holdAtHalt_ = kind.holdAtHalt;
  datagrams_ = kind.datagrams;
}

SerialDevice::Outcome SerialDevice::openPty(std::string& why) {
  int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
    why = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return Outcome::Failed;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const char* path = ::ptsname(fd);
  std::lock_guard lock(mutex_);
  fd_ = fd;
  // Our own hold on the other side keeps the line up while senders come and go.
  slaveFd_ = path ? ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  // Locked as a device of ours is: another emulator waiting for a vanished line of the
  // same name (pseudo-terminal numbers are reused) finds it in use instead of taking it.
  if (slaveFd_ >= 0) ::flock(slaveFd_, LOCK_EX | LOCK_NB);
  ptyPath_ = path ? path : "?";
  takeKindLocked(kPtyLine);
  applySettingsLocked();
  events_.lineMessage(portName() + ": " + ptyPath_);
  return Outcome::Opened;
}

SerialDevice::Outcome SerialDevice::openUdp(std::string& why) {
  std::string error;
  int fd = networkSocket(form_, SOCK_DGRAM, true, error);
  if (fd < 0) {
    why = "cannot listen on " + form_.text + ": " + error;
    return Outcome::Failed;
  }
  int size = 1 << 20;  // bursts wait in the kernel while the thread takes them in
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  std::lock_guard lock(mutex_);
  fd_ = fd;
  takeKindLocked(kDatagramLine);
  held_.assign(kDatagramHold, 0);
  heldStart_ = heldCount_ = 0;
  return Outcome::Opened;
}

SerialDevice::Outcome SerialDevice::openTcp(std::string& why) {
  std::string error;
  int fd = networkSocket(form_, SOCK_STREAM, false, error);
  if (fd < 0) {
    why = "cannot connect to " + form_.text + ": " + error;
    return Outcome::Gone;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::lock_guard lock(mutex_);
  fd_ = fd;
  takeKindLocked(kStreamLine);
  return Outcome::Opened;
}

SerialDevice::Outcome SerialDevice::openListener(std::string& why) {
  std::string error;
  int fd = networkSocket(form_, SOCK_STREAM, true, error);
  if (fd >= 0 && ::listen(fd, 4) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    why = "cannot listen on " + form_.text + ": " + error;
    return Outcome::Failed;
  }
  std::lock_guard lock(mutex_);
  listenFd_ = fd;
  takeKindLocked(kStreamLine);
  return Outcome::Opened;
}

void SerialDevice::closeLine() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) {
    if (restoreSettings_) ::tcsetattr(fd_, TCSANOW, &saved_);
    if (exclusive_) ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // the lock goes with it
  }
  if (slaveFd_ >= 0) ::close(slaveFd_);
  fd_ = slaveFd_ = -1;
  restoreSettings_ = exclusive_ = false;
  peer_.clear();
  peerAddress_.clear();
}

void SerialDevice::setState(State state) {
  {
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  events_.lineStatusChanged();
}

std::string SerialDevice::lineName() const {
  return form_.kind == LineForm::Kind::Pty ? ptyPath_ : form_.text;
}

std::string SerialDevice::statusText() const {
  std::lock_guard lock(mutex_);
  std::string name = lineName();
  std::string text = portName() + " ";
  auto framing = [this] {
    if (!settingsKnown_) return std::string();
    return " " + std::to_string(settings_.bitRate()) + " " + std::to_string(settings_.dataBits) +
           settings_.parity + std::to_string(settings_.stopBits);
  };
  switch (state_) {
    case State::Closed:
      return {};
    case State::Open:
      text += name + framing();
      if (datagrams_) text += peer_.empty() ? ", no sender yet" : ", last sender " + peer_;
      if (form_.kind == LineForm::Kind::TcpListen) text += ", sender " + peer_;
      break;
    case State::Listening:
      text += name + framing() + ", waiting for a sender";
      break;
    case State::Waiting:
      text += "waiting for " + name;
      break;
    case State::InUse:
      text += name + " in use by another program";
      break;
    case State::Connecting:
      text += "connecting to " + name;
      break;
    case State::Failed:
      text += name + " not open";
      break;
  }
  if (lastLost_) text += ", " + groupedCount(lastLost_) + " bytes lost";
  return text;
}

// --- The receiving thread ---

void SerialDevice::receiveLoop() {
  while (!stopping_) step();
}

short SerialDevice::waitFor(bool line, std::chrono::nanoseconds timeout) {
  pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {line ? fd_ : -1, POLLIN, 0}, {listenFd_, POLLIN, 0}};
  timespec ts{};
  timespec* tsp = nullptr;
  if (timeout.count() >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
    tsp = &ts;
  }
  int ready = ::ppoll(fds, 3, tsp, nullptr);
  if (ready <= 0) return 0;
  if (fds[0].revents) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
  }
  if (fds[2].revents & POLLIN) acceptSender();
  return fds[1].revents;
}

void SerialDevice::step() {
  auto now = Clock::now();
  // Closed (gone, in use, not connected): looked for again once a second.
  if (fd_ < 0 && listenFd_ < 0) {
    if (now - lastRetry_ >= kRetryInterval) {
      lastRetry_ = now;
      retryOpen();
    }
    if (fd_ < 0) waitFor(false, kRetryInterval - (Clock::now() - lastRetry_));
    return;
  }
  if (fd_ < 0) {  // a listener with nobody connected
    waitFor(false, -1ns);
    return;
  }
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
  if (datagrams_) readDatagrams();
  if (pendingPos_ < pendingEnd_) {
    if (!holding) deliverPending();
    if (pendingPos_ < pendingEnd_) {
      waitFor(false, backoff_);
      backoff_ = std::min(backoff_ * 2, kLastBackoff);
      return;
    }
  }
  if (holding && holdsBack_) {
    waitFor(false, backoff_);
    backoff_ = std::min(backoff_ * 2, kLastBackoff);
    return;
  }
  if (halted_ && holdAtHalt_) {
    idle_ = true;  // the wire was quiet meanwhile
    waitFor(datagrams_, 1s);
    return;
  }
  std::size_t budget = sizeof chunk_;
  Clock::time_point next{};
  if (paced_) {
    budget = paceBudget(now, next);
    if (idle_) {
      // The line was quiet: the next bytes start a new stretch of the bit rate's time.
      short events = 0;
      if (!datagrams_ || heldCount_ == 0) events = waitFor(true, holding ? backoff_ : 1s);
      if (datagrams_) readDatagrams();
      if (events || heldCount_) {
        idle_ = false;
        paceReset_ = false;
        paceEpoch_ = Clock::now();
        paceCount_ = 0;
      }
      return;
    }
    if (budget == 0) {
      auto wait = std::max<std::chrono::nanoseconds>(next - now, kPaceSlice);
      if (holding) wait = std::min<std::chrono::nanoseconds>(wait, backoff_);
      waitFor(datagrams_, wait);
      return;
    }
  }
  if (datagrams_) {
    std::size_t n = std::min({budget, heldCount_, kDatagramHold - heldStart_, sizeof chunk_});
    if (n == 0) {
      idle_ = true;
      return;
    }
    std::memcpy(chunk_, held_.data() + heldStart_, n);
    heldStart_ = (heldStart_ + n) % kDatagramHold;
    heldCount_ -= n;
    paceCount_ += n;
    deliver(chunk_, n);
    return;
  }
  short events =
      waitFor(true, holding ? backoff_ : (paced_ ? std::chrono::nanoseconds(kPaceSlice) : 1s));
  std::size_t got = events ? readLine(budget) : 0;
  if (paced_ && got < budget) {
    if (got == 0) {
      idle_ = true;  // quiet: the next byte is waited for without a timer
    } else {
      // The sender is slower than the line: what it has sent is taken, and the time
      // its line lay empty earns no bytes. The next look is a slice later, so that a
      // steady sender is read about once a millisecond, not once a byte.
      paceEpoch_ = Clock::now();
      paceCount_ = 0;
    }
  }
}

std::size_t SerialDevice::paceBudget(Clock::time_point now, Clock::time_point& next) {
  if (paceReset_.exchange(false)) idle_ = true;
  if (idle_) return 0;
  // Exact to the nanosecond over any stretch: the count since the stretch began
  // against the bit rate, never a rounded time per byte.
  unsigned rate = bitRate_, bits = bitsPerByte_;
  auto elapsed = static_cast<unsigned __int128>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - paceEpoch_).count());
  auto due = static_cast<std::uint64_t>(elapsed * rate / (bits * 1000000000ull));
  if (due > paceCount_)
    return static_cast<std::size_t>(std::min<std::uint64_t>(due - paceCount_, sizeof chunk_));
  auto at = static_cast<unsigned __int128>(paceCount_ + 1) * bits * 1000000000ull / rate;
  next = paceEpoch_ + std::chrono::nanoseconds(static_cast<std::int64_t>(at));
  return 0;
}

// Reads what the budget allows; the bytes read (fewer than the budget: the line is drained).
std::size_t SerialDevice::readLine(std::size_t budget) {
  ssize_t n = ::read(fd_, chunk_, std::min(budget, sizeof chunk_));
  if (n > 0) {
    if (paced_) paceCount_ += static_cast<std::uint64_t>(n);
    deliver(chunk_, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  if (n == 0 && !tty_ && !form_.network()) {
    // The end of a file: it may grow; looked at again now and then.
    waitFor(false, 200ms);
    return 0;
  }
  lineLost(n == 0 ? "the other side closed it" : std::strerror(errno));
  return 0;
}

void SerialDevice::deliver(const BYTE* bytes, std::size_t count) {
  if (holdsBack_) {
    // Nothing overruns: what the UART can't take now waits here.
    std::size_t i =
        machine_.receive(port_, bytes, count, true, holdAtHalt_ ? &halted_ : nullptr).taken;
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

void SerialDevice::deliverPending() {
  std::size_t start = pendingPos_, end = pendingEnd_;
  pendingPos_ = pendingEnd_ = 0;
  deliver(chunk_ + start, end - start);
}

void SerialDevice::reportLosses() {
  if (lost_ == 0 && hostLost_ == 0) return;
  if (lost_) {
    events_.lineMessage(portName() + ": " + groupedCount(lost_) +
                        " bytes lost: receive buffer full");
  }
  if (hostLost_) {
    events_.lineMessage(portName() + ": " + groupedCount(hostLost_) +
                        " bytes lost: more datagrams than the host holds");
  }
  {
    std::lock_guard lock(mutex_);
    lastLost_ = lost_ + hostLost_;
  }
  lost_ = hostLost_ = 0;
  events_.lineStatusChanged();
}

void SerialDevice::readDatagrams() {
  // Every datagram waiting is taken in whole; the port gets its bytes at the bit rate.
  static thread_local BYTE datagram[kMaxDatagram];
  for (;;) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    ssize_t n = ::recvfrom(fd_, datagram, sizeof datagram, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;
    if (n == 0) continue;
    std::vector<BYTE> address(reinterpret_cast<BYTE*>(&from),
                              reinterpret_cast<BYTE*>(&from) + length);
    bool newPeer = false;
    {
      std::lock_guard lock(mutex_);
      if (address != peerAddress_) {
        peerAddress_ = std::move(address);
        peer_ = addressText(reinterpret_cast<sockaddr*>(&from), length);
        newPeer = true;
      }
    }
    if (newPeer) events_.lineStatusChanged();
    auto size = static_cast<std::size_t>(n);
    if (kDatagramHold - heldCount_ < size) {
      hostLost_ += size;
      continue;
    }
    std::size_t at = (heldStart_ + heldCount_) % kDatagramHold;
    std::size_t first = std::min(size, kDatagramHold - at);
    std::memcpy(held_.data() + at, datagram, first);
    std::memcpy(held_.data(), datagram + first, size - first);
    heldCount_ += size;
  }
}

void SerialDevice::acceptSender() {
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  std::string who = addressText(reinterpret_cast<sockaddr*>(&from), length);
  if (fd_ >= 0) {
    ::close(fd);
    events_.lineMessage(portName() + ": " + form_.text + ": refused " + who +
                        ", one sender at a time");
    return;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    peer_ = who;
  }
  idle_ = true;
  events_.lineMessage(portName() + ": " + form_.text + ": sender " + who);
  setState(State::Open);
}

void SerialDevice::lineLost(const std::string& why) {
  closeLine();
  pendingPos_ = pendingEnd_ = 0;
  idle_ = true;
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

void SerialDevice::retryOpen() {
  std::string why;
  Outcome outcome = openLine(why);
  State before;
  {
    std::lock_guard lock(mutex_);
    before = state_;
  }
  if (outcome == Outcome::Opened) {
    std::lock_guard lock(mutex_);
    applySettingsLocked();
  }
  switch (outcome) {
    case Outcome::Opened:
      idle_ = true;
      if (before == State::Connecting && !goneReported_) {
        // connected at the first try: the status says so
      } else if (before == State::Connecting) {
        events_.lineMessage(portName() + ": connected to " + lineName());
      } else {
        events_.lineMessage(portName() + ": " + lineName() + " is back");
      }
      goneReported_ = false;
      setState(State::Open);
      break;
    case Outcome::InUse:
      if (before != State::InUse) {
        events_.lineMessage(portName() + ": " + why);
        setState(State::InUse);
      }
      break;
    case Outcome::Gone:
    case Outcome::Failed:
      if (before == State::InUse || (before == State::Connecting && !goneReported_)) {
        events_.lineMessage(portName() + ": " + why + "; trying again every second");
        goneReported_ = true;
      }
      if (before == State::InUse) setState(State::Waiting);
      break;
  }
}

}  // namespace platform
