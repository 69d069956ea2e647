// The serial port's policy in-process: a scripted line and clock drive a SerialPort into
// the simulated machine, whose serial driver the test plays as the program would. Each
// row is a kind of line, what happens on it, and what the console and the log show.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
     {"COM1: /dev/pts/7 is in use by another program (cat, process 42)",
      "COM1: /dev/pts/7 is back"},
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

INSTANTIATE_TEST_SUITE_P(Port, LineLifeCycle, ::testing::ValuesIn(kLifeCases), [](const auto& row) {
  std::string name;
  for (char ch : std::string(row.param.name))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// A device that is there but refused: told once with its reason, the reason in the
// status while it is looked for again once a second, and what comes next told in turn.
const std::string kRefused =
    "cannot open /dev/ttyUSB0: Permission denied: owner root, group root, mode rw-------; only "
    "root may open it; a udev rule can give it group dialout (see PERMISSIONS in man zorp)";
const std::string kNotInGroup =
    "cannot open /dev/ttyUSB0: Permission denied: owner root, group dialout, mode rw-rw----; "
    "alice is not in group dialout: sudo adduser alice dialout, then log in again";
const std::string kLogInAgain =
    "cannot open /dev/ttyUSB0: Permission denied: owner root, group dialout, mode rw-rw----; "
    "alice is in group dialout, but this session is not yet: log in again";
const std::string kMissing = "cannot open /dev/ttyUSB0: No such file or directory";
const std::string kWaiting = "COM1 waiting for /dev/ttyUSB0";
const std::string kOpen = "COM1 /dev/ttyUSB0 115200 8N1";

struct RefusalCase {
  const char* name;
  std::vector<FakePorts::Open> opens;  // at set-up, then at each look (once a second)
  std::vector<int> unplugged;          // the open device lost at these milliseconds
  std::vector<std::string> console;
  std::vector<std::pair<int, std::string>> statuses;  // at these milliseconds
};

const RefusalCase kRefusalCases[] = {
    {"missing, then there but refused, then allowed",
     {{Outcome::Gone, kMissing},
      {Outcome::Failed, kRefused},
      {Outcome::Failed, kRefused},
      {Outcome::Failed, kRefused}},
     {},
     {"COM1: /dev/ttyUSB0 is not there; waiting for it",
      "COM1: " + kRefused + "; trying again every second", "COM1: /dev/ttyUSB0 is there now"},
     {{500, kWaiting}, {2500, "COM1 " + kRefused}, {3500, "COM1 " + kRefused}, {4500, kOpen}}},
    {"refused for a moment while udev sets the new node up",
     {{Outcome::Gone, kMissing}, {Outcome::Failed, kRefused}},
     {},
     {"COM1: /dev/ttyUSB0 is not there; waiting for it", "COM1: /dev/ttyUSB0 is there now"},
     {{1500, kWaiting}, {2500, kOpen}}},
    {"unplugged, back refused, refused otherwise, gone, back",
     {{Outcome::Opened, ""},
      {Outcome::Failed, kNotInGroup},
      {Outcome::Failed, kNotInGroup},
      {Outcome::Failed, kLogInAgain},
      {Outcome::Gone, kMissing}},
     {100},
     {"COM1: /dev/ttyUSB0 is gone (Input/output error); waiting for it",
      "COM1: " + kNotInGroup + "; trying again every second",
      "COM1: " + kLogInAgain + "; trying again every second",
      "COM1: " + kMissing + "; trying again every second", "COM1: /dev/ttyUSB0 is back"},
     {{500, kWaiting},
      {2500, "COM1 " + kNotInGroup},
      {3500, "COM1 " + kLogInAgain},
      {4500, kWaiting},
      {5500, kOpen}}},
    {"in use, then refused",
     {{Outcome::InUse, "/dev/ttyUSB0 is in use by another program"}, {Outcome::Failed, kRefused}},
     {},
     {"COM1: /dev/ttyUSB0 is in use by another program",
      "COM1: " + kRefused + "; trying again every second", "COM1: /dev/ttyUSB0 is back"},
     {{500, "COM1 " + kRefused}, {1500, kOpen}}},  // looked for again at once
    {"refused, allowed, unplugged, refused again",
     {{Outcome::Opened, ""},
      {Outcome::Failed, kRefused},
      {Outcome::Failed, kRefused},
      {Outcome::Opened, ""},
      {Outcome::Failed, kRefused},
      {Outcome::Failed, kRefused}},
     {100, 3500},
     {"COM1: /dev/ttyUSB0 is gone (Input/output error); waiting for it",
      "COM1: " + kRefused + "; trying again every second", "COM1: /dev/ttyUSB0 is back",
      "COM1: /dev/ttyUSB0 is gone (Input/output error); waiting for it",
      "COM1: " + kRefused + "; trying again every second"},
     {{2500, "COM1 " + kRefused}, {3300, kOpen}, {4800, kWaiting}, {5800, "COM1 " + kRefused}}},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class LineRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LineRefusals, AreToldOnceWithTheirReasonInTheStatus) {
  const RefusalCase& c = GetParam();
  PortRig rig("/dev/ttyUSB0", traits::kDevice);
  rig.host.opens = {c.opens.begin(), c.opens.end()};
  for (int ms : c.unplugged)
    rig.host.at(std::chrono::milliseconds(ms),
                [&rig] { rig.host.wire->lose("Input/output error"); });
  std::vector<std::string> statuses;
  for (auto& [ms, text] : c.statuses)
    rig.host.at(std::chrono::milliseconds(ms),
                [&rig, &statuses] { statuses.push_back(rig.status()); });
  rig.open();
  rig.host.at(1200ms, [&rig] { rig.host.wire->send("sent while refused"); });
  ASSERT_TRUE(rig.runFor(6s));
  EXPECT_EQ(rig.console, c.console);
  std::vector<std::string> expected;
  for (auto& [ms, text] : c.statuses) expected.push_back(text);
  EXPECT_EQ(statuses, expected);
  EXPECT_EQ(rig.log, "sent while refused");  // taken once the line opens
}

INSTANTIATE_TEST_SUITE_P(Port, LineRefusals, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& row) {
                           std::string name;
                           for (char ch : std::string(row.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace

namespace {

// The port's delivery: bytes at the line's edges, losses told per episode, flow control.
TEST(PortDelivery, BytesWaitingAtStartAreAllLogged) {
  PortRig rig("/dev/pts/7", traits::kPty);
  std::string waiting(200, 'w');
  rig.host.wire->send(waiting);
  // The program has begun to set the port up (the divisor latch opened: the line is
  // opened) but its routine does not take the port's bytes yet.
  rig.sim.portOut(0x3FB, 0x80);
  ASSERT_TRUE(rig.runFor(50ms));
  rig.open();
  ASSERT_TRUE(rig.runFor(1s));
  EXPECT_EQ(rig.log, waiting);
  EXPECT_EQ(rig.console, std::vector<std::string>{});
}

TEST(PortDelivery, EachOverrunEpisodeIsToldOnceWithItsOwnCount) {
  PortRig rig("/dev/ttyUSB0", traits::kDevice);
  rig.open();
  rig.reading = false;
  rig.host.wire->send(std::string(5000, 'a'));
  rig.host.at(1s, [&rig] { rig.reading = true; });
  rig.host.at(2s, [&rig] {
    rig.reading = false;
    rig.host.wire->send(std::string(4500, 'b'));
  });
  rig.host.at(3s, [&rig] { rig.reading = true; });
  ASSERT_TRUE(rig.runFor(4s));
  ASSERT_EQ(rig.console.size(), 2u);
  std::uint64_t lost[2] = {};
  for (int i = 0; i < 2; ++i) {
    const std::string& line = rig.console[static_cast<std::size_t>(i)];
    ASSERT_EQ(line.rfind("COM1: ", 0), 0u) << line;
    ASSERT_NE(line.find(" bytes lost: receive buffer full"), std::string::npos) << line;
    lost[i] = std::stoull(line.substr(6));
    EXPECT_GT(lost[i], 0u) << line;
  }
  EXPECT_EQ(rig.log.size() + lost[0] + lost[1], 9500u);
  // The status names the last episode's count, not a running total.
  EXPECT_EQ(rig.status(),
            "COM1 /dev/ttyUSB0 115200 8N1, " + std::to_string(lost[1]) + " bytes lost");
}

TEST(PortDelivery, CountsAreGroupedByThousands) {
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "0"},
                                                         {7, "7"},
                                                         {123, "123"},
                                                         {1234, "1,234"},
                                                         {123456, "123,456"},
                                                         {1234567, "1,234,567"},
                                                         {1000000000, "1,000,000,000"}};
  for (auto [count, text] : cases) EXPECT_EQ(platform::groupedCount(count), text) << count;
}

// A key typed as XOFF goes out to the sender; only the receive routine's halts the line.
TEST(PortDelivery, ATypedXoffDoesNotHaltTheLine) {
  PortRig rig("/dev/pts/7", traits::kPty, PortRig::Flow::XonXoff);
  rig.open();
  rig.type(0x13);
  rig.host.wire->send("still read");
  ASSERT_TRUE(rig.runFor(1s));
  EXPECT_EQ(rig.log, "still read");
  EXPECT_EQ(rig.host.wire->written, "\x13");
}

// At the highest bit rate a paced line is read a slice at a time, not a byte at a time,
// and exactly as fast as the rate carries.
TEST(PortDelivery, APacedLineIsReadASliceAtATime) {
  PortRig rig("/dev/pts/7", traits::kPty);
  rig.open();
  rig.host.wire->send(std::string(20000, 'p'));
  ASSERT_TRUE(rig.runFor(1s));
  EXPECT_NEAR(static_cast<double>(rig.log.size()), 11520.0, 100.0);  // less a slice at the start
  EXPECT_LT(rig.host.polls, 1000) << "waits in a second";
}

}  // namespace

namespace {

// A loopback socket of `type` bound to a free port; its port number.
int boundSocket(int type, int& port) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return fd;
}

// A sender of datagrams to a port on this machine.
class DatagramSender {
 public:
  explicit DatagramSender(int port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(static_cast<uint16_t>(port));
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~DatagramSender() { ::close(fd_); }
  DatagramSender(const DatagramSender&) = delete;
  DatagramSender& operator=(const DatagramSender&) = delete;
  void send(const std::string& datagram) {
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to_),
             sizeof to_);
  }

 private:
  int fd_;
  sockaddr_in to_{};
};

// A stream sender the port halted with XOFF is not read: its bytes wait in the kernel
// instead of overrunning the full ring, and come once the program has caught up.
TEST(PortDelivery, AStreamHaltedByXoffIsNotRead) {
  int port = 0;
  int server = boundSocket(SOCK_STREAM, port);
  ASSERT_EQ(::listen(server, 1), 0);
  std::string setting = "tcp:127.0.0.1:" + std::to_string(port);
  PortRig rig(setting, traits::kPty, PortRig::Flow::XonXoff);
  rig.host.realOpen = platform::connectTcp;
  rig.reading = false;
  rig.open();
  ASSERT_TRUE(rig.runFor(10ms));
  int sender = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(sender, 0);
  std::string stream;
  for (int i = 0; stream.size() < 8000; ++i) stream += "line " + std::to_string(i) + "\r\n";
  ASSERT_EQ(::write(sender, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  rig.host.settle = std::chrono::milliseconds(500);
  rig.host.at(2s, [&rig] { rig.reading = true; });
  ASSERT_TRUE(rig.runFor(3s));
  EXPECT_EQ(rig.log, stream);
  EXPECT_EQ(rig.console, std::vector<std::string>{});
  ::close(sender);
  ::close(server);
}

// A connection to the listening port, made by the test.
int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A connected sender that stays silent keeps the line while nobody waits; once another
// waits it is closed after the idle limit (30 s) and the next is taken. One the port has
// halted is not silent.
TEST(PortListening, ASilentSenderGoesOnlyWhenAnotherWaitsAndItIsNotHalted) {
  for (bool halted : {false, true}) {
    SCOPED_TRACE(halted ? "halted" : "silent");
    int port = 0;
    ::close(boundSocket(SOCK_STREAM, port));
    std::string name = "tcp-listen:" + std::to_string(port);
    PortRig rig(name, traits::kPty, PortRig::Flow::XonXoff);
    rig.open();
    int first = connectTo(port);
    ASSERT_GE(first, 0);
    rig.host.settle = std::chrono::milliseconds(500);
    ASSERT_TRUE(rig.runFor(100ms));
    ASSERT_EQ(rig.console.size(), 1u);
    EXPECT_EQ(rig.console[0].rfind("COM1: " + name + ": sender 127.0.0.1:", 0), 0u);
    if (halted) {
      // Enough to fill the ring the program does not read: halted by XOFF.
      rig.reading = false;
      std::string stream(8000, 'h');
      ASSERT_EQ(::write(first, stream.data(), stream.size()), 8000);
      rig.host.settle = std::chrono::milliseconds(500);
    }
    ASSERT_TRUE(rig.runFor(40s));  // nobody waits: kept
    EXPECT_EQ(rig.console.size(), 1u);
    int second = connectTo(port);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(rig.runFor(40s));
    if (halted) {
      EXPECT_EQ(rig.console.size(), 1u) << rig.console.back();
    } else {
      ASSERT_EQ(rig.console.size(), 3u);
      EXPECT_NE(rig.console[1].find(": closed 127.0.0.1:"), std::string::npos) << rig.console[1];
      EXPECT_NE(rig.console[1].find(", silent for 30 s while another sender waits"),
                std::string::npos)
          << rig.console[1];
      EXPECT_EQ(rig.console[2].rfind("COM1: " + name + ": sender 127.0.0.1:", 0), 0u);
    }
    rig.close();
    ::close(first);
    ::close(second);
  }
}

// Each episode of dropped datagrams is told once, and what is dropped when the port
// closes is told as its own episode, not added to the last.
TEST(PortDelivery, DatagramDropsAreToldPerEpisode) {
  PortRig rig("udp:5025", traits::kDatagrams);
  rig.open();
  rig.host.at(500ms, [&rig] {
    rig.host.wire->dropped = 5;
    rig.host.wire->dropsOver = true;
  });
  rig.host.at(2s, [&rig] { rig.host.wire->dropped = 3; });
  ASSERT_TRUE(rig.runFor(3s));
  EXPECT_EQ(rig.console,
            std::vector<std::string>{"COM1: 5 datagrams lost: more than the host holds"});
  EXPECT_EQ(rig.status(), "COM1 udp:5025 115200 8N1, no sender yet, 5 datagrams lost");
  rig.port->shutdown();
  EXPECT_EQ(rig.console,
            (std::vector<std::string>{"COM1: 5 datagrams lost: more than the host holds",
                                      "COM1: 3 datagrams lost: more than the host holds"}));
  EXPECT_EQ(rig.status(), "COM1 udp:5025 115200 8N1, no sender yet, 3 datagrams lost");
}

// At the quit key what a datagram line holds is handed over at once, all of it, rather
// than at the bit rate; then the port says it is done.
TEST(PortDelivery, WhatIsHeldIsHandedOverAtOnceWhenAsked) {
  PortRig rig("udp:5025", traits::kDatagrams);
  rig.open();
  std::string held;
  for (int i = 0; held.size() < 20000; ++i) held += "datagram " + std::to_string(i) + "\r\n";
  rig.host.wire->send(held);
  ASSERT_TRUE(rig.runFor(100ms));
  EXPECT_LT(rig.log.size(), 2000u);  // at the bit rate so far
  rig.port->handOverHeld();
  EXPECT_TRUE(rig.port->handingOver());
  ASSERT_TRUE(rig.runFor(20ms));
  EXPECT_EQ(rig.log, held);
  EXPECT_FALSE(rig.port->handingOver());
  EXPECT_EQ(rig.console, std::vector<std::string>{});
}

// Datagrams come by the time of the quit key, not yet taken in, are held too.
TEST(PortDelivery, DatagramsComeByTheHandOverAreHandedOver) {
  int port = 0;
  ::close(boundSocket(SOCK_DGRAM, port));
  PortRig rig("udp:" + std::to_string(port), traits::kPty);
  rig.host.realOpen = [](const platform::LineForm& f) { return platform::openUdp(f); };
  rig.open();
  ASSERT_TRUE(rig.runFor(10ms));
  DatagramSender sender(port);
  std::string text;
  for (int i = 0; i < 50; ++i) {
    std::string datagram = "datagram " + std::to_string(i) + "\r\n";
    sender.send(datagram);
    text += datagram;
  }
  rig.port->handOverHeld();
  ASSERT_TRUE(rig.runFor(5ms));
  EXPECT_EQ(rig.log, text);
}

// A datagram line nobody sends on waits: it does not turn without waiting.
TEST(PortDelivery, AnIdleDatagramLineWaits) {
  int port = 0;
  ::close(boundSocket(SOCK_DGRAM, port));
  PortRig rig("udp:" + std::to_string(port), traits::kPty);
  rig.host.realOpen = [](const platform::LineForm& f) { return platform::openUdp(f); };
  rig.open();
  ASSERT_TRUE(rig.runFor(5s));
  EXPECT_LT(rig.host.polls, 50);
}

// What a device by path opens to: a terminal not ready yet (EIO: a pseudo-terminal not
// yet unlocked, a device still coming up) is waited for, not a failure for the run; our
// own pseudo-terminal is taken by no other emulator.
TEST(PortDevices, ATerminalNotReadyIsWaitedForAndOurOwnPtyIsInUse) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  std::string locked = ::ptsname(master);  // not unlocked: opening it gives EIO
  platform::Opening opening = platform::openDevice(locked);
  EXPECT_EQ(opening.outcome, Outcome::Gone) << opening.why;
  ::close(master);

  platform::Opening own = platform::openPty();
  ASSERT_TRUE(own.line) << own.why;
  platform::Opening second = platform::openDevice(own.line->name());
  EXPECT_EQ(second.outcome, Outcome::InUse) << second.why;
}

// A file named as the line, rewritten as a user does: in place (`printf ... > line`),
// shorter than what was read, is read again from its start, as `tail -F` does; made anew
// under its name (a rename over it) it is opened again. Real files, the port's time.
TEST(PortFiles, AFileRewrittenOrMadeAnewIsReadAgain) {
  testsupport::ScratchDir scratch;
  testsupport::writeFile("line", std::string("ONE\r\n"));
  PortRig rig("./line", traits::kFile);
  rig.host.realOpen = [](const platform::LineForm& f) { return platform::openDevice(f.path); };
  rig.open();
  auto rewrite = [](const std::string& text) {
    int fd = ::open("line", O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  };
  // A typed key has nowhere to go on a file or a FIFO: written there it would be read
  // back as received, in place of what the file holds.
  rig.type('k');
  rig.host.at(1500ms, [&] { rewrite("TWO-LONGER\r\n"); });
  rig.host.at(3000ms, [&] { rewrite("SIX\r\n"); });
  rig.host.at(4500ms, [&] {
    testsupport::writeFile("line.new", std::string("NEW\r\n"));
    std::filesystem::rename("line.new", "line");
  });
  ASSERT_TRUE(rig.runFor(7s));
  // The longer text is taken from where the first ended: no shorter than what was read.
  EXPECT_EQ(rig.log, "ONE\r\nONGER\r\nSIX\r\nNEW\r\n");
  EXPECT_EQ(rig.console,
            (std::vector<std::string>{"COM1: ./line was truncated; reading it again from the start",
                                      "COM1: ./line was made anew; opening it again",
                                      "COM1: ./line is back"}));
}

// Datagrams, as calculator emulators send their printer output: a burst of them, each
// one's bytes in order, at the line's bit rate.
TEST(PortDelivery, ABurstOfDatagramsIsDeliveredWholeAndInOrder) {
  int port = 0;
  ::close(boundSocket(SOCK_DGRAM, port));
  PortRig rig("udp:" + std::to_string(port), traits::kPty);
  rig.host.realOpen = [](const platform::LineForm& f) { return platform::openUdp(f); };
  rig.open();
  ASSERT_TRUE(rig.runFor(10ms));
  DatagramSender sender(port);
  std::string text;
  for (int i = 0; i < 1024; ++i) {
    std::string datagram(64, static_cast<char>('A' + i % 26));
    datagram.back() = '\r';
    sender.send(datagram);
    text += datagram;
  }
  rig.host.settle = std::chrono::milliseconds(500);
  ASSERT_TRUE(rig.runFor(3s));
  EXPECT_LT(rig.log.size(), text.size());  // 11,520 bytes a second
  ASSERT_TRUE(rig.runFor(4s));
  EXPECT_TRUE(rig.log == text) << rig.log.size() << " of " << text.size();
  std::string status = "COM1 udp:" + std::to_string(port) + " 115200 8N1, last sender 127.0.0.1:";
  EXPECT_EQ(rig.status().rfind(status, 0), 0u) << rig.status();
  EXPECT_EQ(rig.console, std::vector<std::string>{});
}

}  // namespace
