#include "platform/host/lines/serialport.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/machine.h"

namespace platform {

namespace {

constexpr BYTE kXon = 0x11;
constexpr BYTE kXoff = 0x13;

}  // namespace

std::optional<std::chrono::seconds> senderIdleSetting(const char* setting) {
  if (!setting || !*setting) return std::chrono::seconds(30);
  unsigned long seconds = 0;
  auto [rest, failure] = std::from_chars(setting, setting + std::strlen(setting), seconds);
  if (failure != std::errc() || *rest != 0 || seconds < 1 || seconds > 86400) return std::nullopt;
  return std::chrono::seconds(seconds);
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

SerialPort::SerialPort(Machine& machine, int port, std::string setting, LineEvents& events,
                       PortHost& host)
    : machine_(machine), host_(host), port_(port), setting_(std::move(setting)), events_(events) {}

SerialPort::~SerialPort() { shutdown(); }

void SerialPort::attach() {
  shutdown();  // a port set up again opens its line afresh
  std::string error;
  auto form = parseLineForm(setting_, error);
  if (!form) {
    events_.lineMessage(portName() + ": " + error);
    setState(State::Failed, error);
    return;
  }
  form_ = *form;
  // Refused at start when it can't be used (zorp.cpp); the default otherwise.
  senderIdleLimit_ =
      senderIdleSetting(std::getenv("ZORP_SENDER_IDLE")).value_or(std::chrono::seconds(30));
  bool connect = form_.kind == LineForm::Kind::Tcp;  // connected by the thread: it may take a while
  Opening opening = connect ? Opening{Outcome::Gone, nullptr, {}} : openLine();
  if (opening.outcome == Outcome::Failed) {
    events_.lineMessage(portName() + ": " + opening.why);
    setState(State::Failed, opening.why);
    return;
  }
  if (opening.outcome == Outcome::InUse) events_.lineMessage(portName() + ": " + opening.why);
  // A line not there yet (a receiver plugged in later, a link made later) is waited for
  // as one that vanished.
  bool absent = opening.outcome == Outcome::Gone && !connect;
  if (absent) {
    events_.lineMessage(portName() + ": " + lineName() + " is not there; waiting for it");
    lastRetry_ = host_.now();
  }
  absentAtStart_ = absent;
  if (opening.line) {
    std::lock_guard lock(mutex_);
    takeLineLocked(std::move(opening.line));
  }
  wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake_) {
    std::string why = std::string("cannot receive: ") + std::strerror(errno);
    events_.lineMessage(portName() + ": " + why);
    shutdown();
    setState(State::Failed, why);
    return;
  }
  setState(opening.outcome == Outcome::Opened
               ? (form_.kind == LineForm::Kind::TcpListen ? State::Listening : State::Open)
           : opening.outcome == Outcome::InUse ? State::InUse
           : absent                            ? State::Waiting
                                               : State::Connecting);
  if (!host_.ownThread()) return;
  try {
    thread_ = std::thread([this] { receiveLoop(); });
  } catch (const std::system_error& e) {
    // Without its receiving thread the port hears nothing: it is closed, and the
    // program goes on with a line that stays silent.
    events_.lineMessage(portName() + ": cannot receive: " + e.what());
    shutdown();
    setState(State::Failed, std::string("cannot receive: ") + e.what());
  }
}

void SerialPort::detach() {
  shutdown();
  setState(State::Closed);
}

void SerialPort::transmit(BYTE value) {
  // The receive routine halts the sender with XOFF; any XON lets it go on.
  if (value == kXoff && inInterrupt()) halted_ = true;
  if (value == kXon && halted_.exchange(false)) wakeThread();
  std::lock_guard lock(mutex_);
  if (line_) line_->write(value);
}

void SerialPort::lineSettings(const LineSettings& settings) {
  // Each character costs a start bit, its data bits, parity and stop bits on the line.
  pacer_.setRate(settings.bitRate(),
                 1 + settings.dataBits + (settings.parity != 'N') + settings.stopBits);
  std::lock_guard lock(mutex_);
  settings_ = settings;
  settingsKnown_ = true;
  applySettingsLocked();
  if (state_ != State::Closed) events_.lineStatusChanged();
}

void SerialPort::modemControl(bool dtr, bool rts) {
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

void SerialPort::applySettingsLocked() {
  if (!line_) return;
  if (settingsKnown_) line_->applySettings(settings_);
  line_->modemLines(dtr_, rts_);
}

void SerialPort::shutdown(std::vector<BYTE>* undelivered) {
  if (thread_.joinable() || (wake_ && !host_.ownThread())) {
    if (thread_.joinable()) {
      stopping_ = true;
      wakeThread();
      thread_.join();
    }
    if (line_) hostLost_ += line_->takeDropped(true, host_.now());
    reportLosses();  // an episode still going on is told as it stands
  }
  if (undelivered) {
    // What was read off the line and not handed to the UART yet, then what the line
    // itself still holds (datagrams taken in), in their order.
    undelivered->insert(undelivered->end(), chunk_ + pendingPos_, chunk_ + pendingEnd_);
    while (line_ && line_->held() > 0) {
      BYTE buffer[4096];
      Line::Read r = line_->read(buffer, sizeof buffer);
      if (r.status != Line::Read::Status::Data || r.count == 0) break;
      undelivered->insert(undelivered->end(), buffer, buffer + r.count);
    }
  }
  stopping_ = false;
  closeLine();
  connector_.reset();  // a connection under way is left to end on its own
  {
    std::lock_guard lock(mutex_);
    listener_.reset();
  }
  wake_.reset();
  halted_ = false;
  handOver_ = false;
  handingOverSeen_ = false;
  pendingPos_ = pendingEnd_ = 0;
  lost_ = hostLost_ = 0;
  goneReported_ = false;
  refusal_.clear();
  refusedOnce_.clear();
  pacer_.quiet();
}

void SerialPort::handOverHeld() {
  if (!wake_) return;  // closed: nothing taken off
  handOver_ = true;
  wakeThread();
}

void SerialPort::wakeThread() {
  if (!wake_) return;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

Opening SerialPort::openLine() {
  switch (form_.kind) {
    case LineForm::Kind::Device:
    case LineForm::Kind::Udp:
      return host_.open(form_);
    case LineForm::Kind::Pty: {
      Opening opening = host_.open(form_);
      if (opening.line) {
        ptyPath_ = opening.line->name();
        events_.lineMessage(portName() + ": " + ptyPath_);
      }
      return opening;
    }
    case LineForm::Kind::Tcp:
      break;  // connected by a Connector, off this thread
    case LineForm::Kind::TcpListen: {
      std::string why;
      auto listener = host_.listen(form_, why);
      if (!listener) return {Outcome::Failed, nullptr, why};
      std::lock_guard lock(mutex_);
      listener_ = std::move(listener);
      return {Outcome::Opened, nullptr, {}};
    }
  }
  return {};
}

void SerialPort::takeLineLocked(std::unique_ptr<Line> line) {
  line_ = std::move(line);
  traits_ = line_->traits();
  applySettingsLocked();
}

void SerialPort::closeLine() {
  std::lock_guard lock(mutex_);
  line_.reset();  // a device's settings given back, its lock let go
}

void SerialPort::setState(State state, std::string why) {
  {
    std::lock_guard lock(mutex_);
    state_ = state;
    failure_ = std::move(why);
  }
  events_.lineStatusChanged();
}

namespace {

// The host's own: the steady clock, ppoll, the real lines.
class HostPorts : public PortHost {
 public:
  Clock::time_point now() override { return Clock::now(); }
  int poll(pollfd* fds, nfds_t count, std::chrono::nanoseconds timeout) override {
    timespec ts{};
    timespec* tsp = nullptr;
    if (timeout.count() >= 0) {
      ts.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
      ts.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
      tsp = &ts;
    }
    return ::ppoll(fds, count, tsp, nullptr);
  }
  Opening open(const LineForm& form) override {
    switch (form.kind) {
      case LineForm::Kind::Device:
        return openDevice(form.path);
      case LineForm::Kind::Pty:
        return openPty();
      case LineForm::Kind::Udp:
        return openUdp(form);
      default:
        return {};
    }
  }
  std::unique_ptr<Connector> connect(const LineForm& form) override {
    return std::make_unique<Connector>(form);
  }
  std::unique_ptr<Listener> listen(const LineForm& form, std::string& why) override {
    return listenTcp(form, why);
  }
};

}  // namespace

PortHost& hostPorts() {
  static HostPorts host;
  return host;
}

std::string SerialPort::lineName() const {
  return form_.kind == LineForm::Kind::Pty ? ptyPath_ : form_.text;
}

std::string SerialPort::statusText() const {
  std::lock_guard lock(mutex_);
  std::string name = lineName();
  std::string text = portName() + " ";
  auto framing = [this] {
    if (!settingsKnown_) return std::string();
    return " " + std::to_string(settings_.bitRate()) + " " + std::to_string(settings_.dataBits) +
           settings_.parity + std::to_string(settings_.stopBits);
  };
  std::string peer = line_ ? line_->peer() : std::string();
  switch (state_) {
    case State::Closed:
      return {};
    case State::Open:
      text += name + framing();
      if (traits_.datagrams) text += peer.empty() ? ", no sender yet" : ", last sender " + peer;
      if (form_.kind == LineForm::Kind::TcpListen) text += ", sender " + peer;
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
      // Why, where it is known ("cannot open /dev/ttyS0: Permission denied: ...").
      text += failure_.empty() ? name + " not open" : failure_;
      break;
  }
  if (lastLost_) text += ", " + groupedCount(lastLost_) + " bytes lost";
  if (lastDatagramsLost_) text += ", " + groupedCount(lastDatagramsLost_) + " datagrams lost";
  return text;
}

}  // namespace platform
