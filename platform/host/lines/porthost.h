// What a serial port takes from its host: the time, the waits for its descriptors, and
// the lines it opens. The host's own (hostPorts()) is the steady clock, ppoll and the
// real lines, with a receiving thread for each port; a test gives one of its own, whose
// time passes only as the port waits, and turns the port's loop itself.
#pragma once
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/host/lines/line.h"
#include "platform/host/lines/lineform.h"

namespace platform {

class PortHost {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~PortHost() = default;

  virtual Clock::time_point now() = 0;
  // Waits until one of `fds` is ready or `timeout` has passed (negative: no limit), as
  // ppoll does; the number ready.
  virtual int poll(pollfd* fds, nfds_t count, std::chrono::nanoseconds timeout) = 0;
  // A device, a pseudo-terminal of our own or a datagram socket, as the form says.
  virtual Opening open(const LineForm& form) = 0;
  // A connection to the form's host, made off the receiving thread.
  virtual std::unique_ptr<Connector> connect(const LineForm& form) = 0;
  // Null with `why` set when the form's address can't be listened on.
  virtual std::unique_ptr<Listener> listen(const LineForm& form, std::string& why) = 0;
  // The port runs its receiving loop on a thread of its own; otherwise whoever made it
  // turns the loop (SerialPort::turn).
  virtual bool ownThread() const { return true; }
};

// The host's clock, waits and lines.
PortHost& hostPorts();

}  // namespace platform
