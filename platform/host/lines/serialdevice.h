// The host device behind one UART: a serial device (termios) or a pseudo-terminal made
// for the port, with a receiving thread that hands each byte to the machine.
#pragma once
#include <termios.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/uart8250.h"

namespace platform {

class Machine;

class SerialDevice : public SerialLine {
 public:
  // `setting` is a device path or "pty"; `wake` is called after each received byte.
  SerialDevice(Machine& machine, int port, std::string setting, void (*wake)());
  ~SerialDevice() override;

  void attach() override;
  void transmit(BYTE value) override;
  void lineSettings(const LineSettings& settings) override;
  void modemControl(bool dtr, bool rts) override;

  // Stops the receiving thread and gives the device its settings back.
  void shutdown();

 private:
  void openDevice();
  void openPty();
  void receiveLoop();
  int settingsFd() const { return slaveFd_ >= 0 ? slaveFd_ : fd_; }

  Machine& machine_;
  int port_;
  std::string setting_;
  void (*wake_)();
  int fd_ = -1;
  int slaveFd_ = -1;  // our own pseudo-terminal's other side, kept open
  bool paced_ = false;  // a pseudo-terminal delivers as fast as it is written: pace it
  bool restoreSettings_ = false;
  termios saved_{};
  std::atomic<unsigned> bytesPerSecond_{960};
  std::atomic<bool> stopping_{false};
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

// The termios form of a UART's line settings (raw, receiver on, no flow control:
// the driver does that itself).
void applyLineSettings(termios& t, const LineSettings& settings);

}  // namespace platform
