// What the message box of a failed start from the desktop's menu shows: the lines that
// stopped the program, not what was said long before.
#include "platform/host/stopnotice.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using platform::stopnotice::Line;
using platform::stopnotice::stopLines;

TEST(StopNotice, TheBoxShowsTheLastLinesWrittenTogether) {
  const auto t = std::chrono::steady_clock::time_point(1000h);
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"nothing said", {}, {}},
      {"one line",
       {{"zorp: cannot work in /home/me/zorp: permission denied", t}},
       {"zorp: cannot work in /home/me/zorp: permission denied"}},
      {"an earlier line of the run left out",
       {{"COM1: /dev/ttyUSB0 is not there; waiting for it", t},
        {"Error: FONT.DAT not found", t + 5s},
        {"Looked in the current directory, /usr/share/zorp", t + 5s + 2ms}},
       {"Error: FONT.DAT not found", "Looked in the current directory, /usr/share/zorp"}},
      {"at most four", {{"1", t}, {"2", t}, {"3", t}, {"4", t}, {"5", t}}, {"2", "3", "4", "5"}},
      {"a second before the last at most",
       {{"old", t}, {"close", t + 600ms}, {"last", t + 1500ms}},
       {"close", "last"}},
  };
  for (const Case& c : cases) EXPECT_EQ(stopLines(c.lines), c.shown) << c.name;
}

}  // namespace
