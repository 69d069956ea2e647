// A fatal stop of a program started from the desktop's menu, shown to the person in the
// window system: started so, the program has no terminal, and the console lines that
// say why it stopped ("another zorp is using this directory", a log it may not write)
// would go only where nobody looks (the session's journal).
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace platform::stopnotice {

// For a start from the desktop's menu, first thing: where standard error is not a
// terminal, the lines written to it from here on go there as before and the last few
// are kept, to be shown if the program stops on a failure.
void watch(const char* program);

// The program ends with `code`. Watched, and `code` not 0 (a failure, not an
// interruption: the caller passes 0 for those): the lines written just before are shown
// in a message box, which waits for the person to close it. Where no window system is
// named (DISPLAY, WAYLAND_DISPLAY) or SDL2 can't show one, nothing more. For tests,
// ZORP_MESSAGE_BOX=print writes "PROGRAM: would show: TITLE: LINE / LINE" on standard
// error instead. Returns `code`.
int stopped(int code);

// A line written to standard error, at the time it was ended.
struct Line {
  std::string text;
  std::chrono::steady_clock::time_point at;
};

// What a stop's box shows of `lines` (the last ones written, oldest first): the last
// line and those written within a second before it, at most four; empty when none.
std::vector<std::string> stopLines(const std::vector<Line>& lines);

}  // namespace platform::stopnotice
