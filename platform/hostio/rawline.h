// The termios form of a raw serial line: 8-bit clean, receiver on, no modem-control
// hang-ups and no flow control by the driver (the programs do that themselves).
// Header-only; the host's serial lines and the sender tool share it.
#pragma once
#include <termios.h>

namespace platform {

inline void applyRawFraming(termios& t, int dataBits, int stopBits, char parity, speed_t speed) {
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[dataBits - 5];
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  switch (parity) {
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'M':  // stick parity, always 1
      t.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 'S':  // stick parity, always 0
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
}

}  // namespace platform
