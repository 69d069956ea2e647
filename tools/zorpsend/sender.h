// Paced sending: one byte every frame time at the chosen bit rate, held back by XOFF
// and let go by XON when asked.
#pragma once
#include <csignal>
#include <cstddef>
#include <vector>

#include "line.h"
#include "options.h"

namespace zorpsend {

// The signal that asked zorpsend to stop, 0 while none has; set by the signal handler.
extern volatile std::sig_atomic_t STOPSIGNAL;
inline bool stopRequested() { return STOPSIGNAL != 0; }

struct SendResult {
  std::size_t sent = 0;   // bytes written into the line
  unsigned halts = 0;     // times an XOFF stopped the sending
  bool lineGone = false;  // the other side hung up before everything was written
  int writeError = 0;     // errno of a failed write, 0 if none
};

// Pair only: waits until the receiver has opened the line. False on a stop signal.
bool waitForReceiver(const Line& line);

SendResult sendPaced(const Line& line, const std::vector<unsigned char>& data,
                     const Options& options);

}  // namespace zorpsend
