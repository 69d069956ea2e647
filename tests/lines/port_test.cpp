// The serial port's policy in-process: a scripted line and clock drive a SerialPort into
// the simulated machine, whose serial driver the test plays as the program would. Each
// row is a kind of line, what happens on it, and what the console and the log show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "fakeport.h"
#include "testsupport.h"

namespace {

using namespace std::chrono_literals;
using platform::Outcome;
using testsupport::FakePorts;
using testsupport::PortRig;
namespace traits = testsupport::traits;

struct LifeCase {
  const char* name;
  std::string setting;
  platform::LineTraits traits;
  std::vector<FakePorts::Open> opens;  // what the opens find, in turn
  std::function<void(PortRig&)> script;
  std::vector<std::string> console;
  std::string status;  // what the status line holds at the end
  std::string log;
};

// Bytes sent at 2.5 s, once every case's line is back.
void sendLate(PortRig& rig, const std::string& bytes = "abc") {
  rig.host.at(2500ms, [&rig, bytes] { rig.host.wire->send(bytes); });
}

const LifeCase kLifeCases[] = {
    {"absent at start, there later",
     "/dev/ttyUSB0",
     traits::kDevice,
     {{Outcome::Gone, "cannot open /dev/ttyUSB0: No such file or directory"}},
     [](PortRig& rig) { sendLate(rig); },
     {"COM1: /dev/ttyUSB0 is not there; waiting for it", "COM1: /dev/ttyUSB0 is there now"},
     "COM1 /dev/ttyUSB0 115200 8N1",
     "abc"},
    {"gone, then back",
     "/dev/ttyUSB0",
     traits::kDevice,
     {},
     [](PortRig& rig) {
       rig.host.at(100ms, [&rig] { rig.host.wire->lose("Input/output error"); });
       rig.host.opens = {{Outcome::Gone, "cannot open /dev/ttyUSB0: No such file or directory"},
                         {Outcome::Gone, "cannot open /dev/ttyUSB0: No such file or directory"}};
       sendLate(rig);
     },
     {"COM1: /dev/ttyUSB0 is gone (Input/output error); waiting for it",
      "COM1: /dev/ttyUSB0 is back"},
     "COM1 /dev/ttyUSB0 115200 8N1",
     "abc"},
    {"gone, back held by another program",
     "/dev/ttyUSB0",
     traits::kDevice,
     {},
     [](PortRig& rig) {
       rig.host.at(100ms, [&rig] { rig.host.wire->lose("Input/output error"); });
       rig.host.opens = {{Outcome::InUse, "/dev/ttyUSB0 is in use by another program"},
                         {Outcome::InUse, "/dev/ttyUSB0 is in use by another program"}};
       sendLate(rig);
     },
     {"COM1: /dev/ttyUSB0 is gone (Input/output error); waiting for it",
      "COM1: /dev/ttyUSB0 is in use by another program", "COM1: /dev/ttyUSB0 is back"},
     "COM1 /dev/ttyUSB0 115200 8N1",
     "abc"},
    {"in use at start, then gone while in use",
     "/dev/ttyUSB0",
     traits::kDevice,
     {{Outcome::InUse, "/dev/ttyUSB0 is in use by another program"},
      {Outcome::Gone, "cannot open /dev/ttyUSB0: No such file or directory"}},
     [](PortRig&) {},
     {"COM1: /dev/ttyUSB0 is in use by another program",
      "COM1: cannot open /dev/ttyUSB0: No such file or directory; trying again every second",
      "COM1: /dev/ttyUSB0 is back"},
     "COM1 /dev/ttyUSB0 115200 8N1",
     ""},
    {"a terminal another program comes to read",
     "/dev/pts/7",
     traits::kPty,
     {},
     [](PortRig& rig) {
       rig.host.at(200ms, [&rig] { rig.host.wire->holder = "cat, process 42"; });
       rig.host.at(1900ms, [&rig] { rig.host.wire->holder.clear(); });
       rig.host.opens = {{Outcome::InUse, "/dev/pts/7 is in use by another program (cat)"}};
       sendLate(rig);
     },
     {"COM1: /dev/pts/7 is in use by another program (cat, process 42)", "COM1: /dev/pts/7 is back"},
     "COM1 /dev/pts/7 115200 8N1",
     "abc"},
    {"a file made anew",
     "./line",
     traits::kFile,
     {},
     [](PortRig& rig) {
       rig.host.wire->file = true;
       rig.host.wire->send("old ");
       rig.host.at(500ms, [&rig] { rig.host.wire->replaced = true; });
       rig.host.at(1800ms, [&rig] {
         rig.host.wire->replaced = false;
         rig.host.wire->send("new");
       });
     },
     {"COM1: ./line was made anew; opening it again", "COM1: ./line is back"},
     "COM1 ./line 115200 8N1",
     "old new"},
    {"a file truncated",
     "./line",
     traits::kFile,
     {},
     [](PortRig& rig) {
       rig.host.wire->file = true;
       rig.host.wire->send("ONE\r\n");
       rig.host.at(1500ms, [&rig] { rig.host.wire->rewrite("SIX\r\n"); });
     },
     {"COM1: ./line was truncated; reading it again from the start"},
     "COM1 ./line 115200 8N1",
     "ONE\r\nSIX\r\n"},
    {"connected at the first try",
     "tcp:printer:5025",
     traits::kPty,
     {},
     [](PortRig& rig) { sendLate(rig); },
     {},
     "COM1 tcp:printer:5025 115200 8N1",
     "abc"},
    {"connected after failed tries",
     "tcp:printer:5025",
     traits::kPty,
     {{Outcome::Gone, "cannot connect to tcp:printer:5025: Connection refused"},
      {Outcome::Gone, "cannot connect to tcp:printer:5025: Connection refused"}},
     [](PortRig& rig) { sendLate(rig); },
     {"COM1: cannot connect to tcp:printer:5025: Connection refused; trying again every second",
      "COM1: connected to tcp:printer:5025"},
     "COM1 tcp:printer:5025 115200 8N1",
     "abc"},
    {"a connection lost",
     "tcp:printer:5025",
     traits::kPty,
     {},
     [](PortRig& rig) {
       rig.host.at(100ms, [&rig] { rig.host.wire->lose("the other side closed it"); });
       sendLate(rig);
     },
     {"COM1: tcp:printer:5025 is gone (the other side closed it); waiting for it",
      "COM1: tcp:printer:5025 is back"},
     "COM1 tcp:printer:5025 115200 8N1",
     "abc"},
};

void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.name; }

class LineLifeCycle : public ::testing::TestWithParam<LifeCase> {};

TEST_P(LineLifeCycle, ConsoleStatusAndLog) {
  const LifeCase& c = GetParam();
  PortRig rig(c.setting, c.traits);
  rig.host.opens = {c.opens.begin(), c.opens.end()};
  rig.open();
  c.script(rig);
  ASSERT_TRUE(rig.runFor(4s));
  EXPECT_EQ(rig.console, c.console);
  EXPECT_EQ(rig.status(), c.status);
  EXPECT_EQ(rig.log, c.log);
}

INSTANTIATE_TEST_SUITE_P(Port, LineLifeCycle, ::testing::ValuesIn(kLifeCases),
                         [](const auto& row) {
                           std::string name;
                           for (char ch : std::string(row.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
