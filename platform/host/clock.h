// Waits on the host's steady clock.
#pragma once
#include <chrono>

namespace platform {

// Milliseconds from `now` until `t`, rounded up so that a wait never ends just short of
// it; 0 once it has passed.
inline int millisecondsUntil(std::chrono::steady_clock::time_point t,
                             std::chrono::steady_clock::time_point now) {
  if (t <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(t - now).count());
}

}  // namespace platform
