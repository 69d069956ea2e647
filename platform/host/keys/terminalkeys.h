// Keys from a terminal or pipe: bytes read at a keyboard's pace and decoded into BIOS
// keys. A terminal is put in raw mode (no echo, no line editing, no signals from keys)
// for as long as the keys are read, and given back its mode on restore.
#pragma once
#include <termios.h>

#include <atomic>
#include <chrono>

#include "platform/host/keys/keydecoder.h"
#include "platform/host/keys/keys.h"

namespace platform {

class TerminalKeys final : public Keys {
 public:
  // `fd` is read and not closed. A wait also ends for a byte on `wakeRead`, which
  // wake() writes to `wakeWrite`; the pipe is the caller's. `screenshotKey`: F12 takes a
  // screenshot (there is a picture to take), else it is a function key like F11.
  TerminalKeys(int fd, int wakeRead, int wakeWrite, bool screenshotKey);
  ~TerminalKeys() override { restore(); }

  // Raw mode on a terminal; false when `fd` is no terminal or refuses it.
  bool makeRaw();

  Events poll(KeyboardBuffer& keyboard, bool waiting) override;
  void wait(int milliseconds) override;
  void wake() override;
  void restore() override;
  void suspend() override;
  void resume() override;

 private:
  using Clock = std::chrono::steady_clock;
  void read(const KeyboardBuffer& keyboard, Clock::time_point now);
  // The input has ended and every byte read has gone to the decoder.
  bool inputEnded() const { return ended_ && pending_ == 0; }

  int fd_;
  int wakeRead_;
  int wakeWrite_;
  bool screenshotKey_;
  std::atomic<bool> sleeping_{false};
  bool raw_ = false;
  bool suspended_ = false;  // raw mode given back for a stop
  termios saved_{};
  termios rawMode_{};
  KeyDecoder decoder_;
  // Bytes read from `fd` but not yet typed: one read takes what is there, and they go to
  // the decoder only as a read of the BIOS buffer's room would have taken them, so a
  // program that asks for keys often makes no system call for most of its looks.
  BYTE readAhead_[4096];
  std::size_t pendingFirst_ = 0;
  std::size_t pending_ = 0;
  bool ended_ = false;
  Clock::time_point lastRead_{};
  Clock::time_point readAt_{};  // when the bytes read ahead were read
};

}  // namespace platform
