// The line zorpsend writes into: the master side of a pseudo-terminal pair it made, or a
// serial device (or someone else's pseudo-terminal line) opened by name.
#pragma once
#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>

#include "options.h"
#include "platform/host/fd.h"

namespace zorpsend {

class Line {
 public:
  // A new pair in raw mode, LINKPATH made a symbolic link to its line; none on failure.
  static std::optional<Line> makePty(const std::string& linkPath, std::string& error);
  // The device in raw mode at the options' bit rate and format; none on failure.
  static std::optional<Line> openDevice(const Options& options, std::string& error);
  ~Line();
  // The line moved holds nothing after: no descriptor, no link, no settings to give back.
  Line(Line&& other) noexcept;
  Line& operator=(Line&&) = delete;

  int fd() const { return fd_.get(); }
  bool isPty() const { return !linePath_.empty(); }
  const std::string& linePath() const { return linePath_; }  // the pair's line, for the receiver
  // Bytes can come back (a pair or a terminal device), not a plain file or a pipe.
  bool hearsBack() const { return isPty() || restore_; }

  // Pair only: nobody has the line open (the master polls POLLHUP then).
  bool receiverAbsent() const;
  // Pair only: bytes written that the receiver has not read from the line yet.
  std::size_t unreadByReceiver() const;
  // Waits until everything written has left: a device's output queue is sent, and
  // what went into a pair is read by the receiver. False when the receiver went away
  // (or a signal came) before it had read everything.
  bool drain();

 private:
  Line() = default;
  platform::Fd fd_;
  std::string linePath_;
  std::string linkPath_;
  bool restore_ = false;
  termios saved_{};
};

}  // namespace zorpsend
