// The line zorpsend writes into: the master side of a pseudo-terminal pair it made, or a
// serial device (or someone else's pseudo-terminal line) opened by name.
#pragma once
#include <termios.h>

#include <cstddef>
#include <memory>
#include <string>

#include "options.h"

namespace zorpsend {

class Line {
 public:
  // A new pair in raw mode, LINKPATH made a symbolic link to its line; null on failure.
  static std::unique_ptr<Line> makePty(const std::string& linkPath, std::string& error);
  // The device in raw mode at the options' bit rate and format; null on failure.
  static std::unique_ptr<Line> openDevice(const Options& options, std::string& error);
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  int fd() const { return fd_; }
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
  int fd_ = -1;
  std::string linePath_;
  std::string linkPath_;
  bool restore_ = false;
  termios saved_{};
};

}  // namespace zorpsend
