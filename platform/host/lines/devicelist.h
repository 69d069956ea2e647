// The serial devices of this machine, as `zorp --list` tells them: each terminal device
// the kernel has a device behind (sysfs), with its stable name, its adapter, who has it
// open and whether this user may open it.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct SerialDevice {
  std::string tty;      // "/dev/ttyUSB0"
  std::string byId;     // "/dev/serial/by-id/usb-FTDI_...-if00-port0"; empty: none
  std::string adapter;  // "FTDI FT232R USB UART", "built-in serial port"
  bool node = false;    // the device node is there
  std::string holder;   // "minicom, process 1234"; empty: none seen
  std::string refusal;  // why this process may not open it (access.h); empty: it may
};

// The devices under `root`, which stands for / (its dev/ and sys/class/tty/), in the
// order of their names (ttyS2 before ttyS10). A legacy port with no UART behind it
// (a sysfs type of 0) is none.
std::vector<SerialDevice> serialDevices(const std::string& root);

// `zorp --list`: one device a line on standard output; exit code 0, or 1 when there are
// none, with a line on standard error that says so. ZORP_DEVICE_ROOT, for tests, names
// the directory that stands for /.
int listSerialDevices();

}  // namespace platform
