// The feeder of lines read as they deliver (device.cpp's): a serial device, whose wire
// paces it and whose bytes the ring has no room for are overrun and counted; a FIFO or
// a file, read flat out and held back while the UART is full, so nothing is lost.
#include "platform/host/lines/portintervals.h"
#include "platform/host/lines/serialport.h"

namespace platform {

using namespace portintervals;

void SerialPort::feedFlat(bool holding) {
  if (pendingPos_ < pendingEnd_) {
    if (!holding) deliverPending();
    if (pendingPos_ < pendingEnd_) {
      backoffWait();
      return;
    }
  }
  if (holding && traits_.holdsBack) {
    backoffWait();
    return;
  }
  if (halted_ && traits_.holdAtHalt) {
    waitFor(false, kQuietWait);
    return;
  }
  short events = waitFor(true, holding ? backoff_ : std::chrono::nanoseconds(kQuietWait));
  if (events) readLine(sizeof chunk_);
}

}  // namespace platform
