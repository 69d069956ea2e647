// How often the port looks again, and how long it waits, on whatever clock its host
// gives (PortHost).
#pragma once
#include <chrono>

namespace platform::portintervals {

using namespace std::chrono_literals;

// A line that is gone, in use or not reachable is looked for again this often; a quiet
// line is looked at this often (its name's file, its holders).
constexpr auto kRetryInterval = 1s;
// While the UART holds a byte its routine had no room for, it is offered again after
// this long at first, then less and less often.
constexpr std::chrono::nanoseconds kFirstBackoff = 100us;
constexpr std::chrono::nanoseconds kLastBackoff = 10ms;
// A paced line is read at most this often: a few bytes at a time at high bit rates.
constexpr auto kPaceSlice = 4ms;
// The end of a file is looked at again this often for what is added.
constexpr auto kFileLook = 200ms;
// A quiet line is waited for at most this long at a time.
constexpr auto kQuietWait = 1s;

}  // namespace platform::portintervals
