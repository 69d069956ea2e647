// The serial driver against the simulated UART, interrupt controller and vectors.
#include "serial/com.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/simmachine.h"

namespace {

using platform::PortAccess;

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { COMSTARTUP(); }

  // Writes to the UART's own ports, in order.
  std::vector<PortAccess> uartWrites(WORD base) const {
    std::vector<PortAccess> out;
    for (const auto& a : sim.ports) {
      if (a.write && a.port >= base && a.port < base + 8) out.push_back(a);
    }
    return out;
  }
  std::vector<BYTE> mcrWrites(WORD mcr) const {
    std::vector<BYTE> out;
    for (const auto& a : sim.ports) {
      if (a.write && a.port == mcr) out.push_back(a.value);
    }
    return out;
  }
  void receive(PORTTYPE port, int count, BYTE value = 'x') {
    for (int i = 0; i < count; ++i) sim.injectNow(port, value);
  }
  int unread(PORTTYPE port) const {
    return (COMBUFFERHEAD[port] - COMBUFFERTAIL[port] + COMBUFFERSIZE) % COMBUFFERSIZE;
  }

  platform::SimMachine sim;
};

TEST_F(ComTest, NothingReceivedAtStart) {
  EXPECT_FALSE(COMRECEIVED(COM1));
  EXPECT_FALSE(COMRECEIVED(COM2));
}

struct InitCase {
  PORTTYPE port;
  BAUDTYPE baud;
  PARITYTYPE parity;
  LENGTHTYPE length;
  STOPTYPE stop;
  WORD base;
  BYTE vector;
  BYTE maskBit;
  BYTE dlh, dll, lcr;
};

class InitComTest : public ComTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitComTest, ProgramsTheUartInOrderAndHooksTheVector) {
  const InitCase& c = GetParam();
  sim.pic.setMask(0xFF);
  FARPTR before;
  GETINTVEC(c.vector, before);
  sim.ports.clear();

  INITCOM(c.port, c.baud, c.parity, c.length, c.stop, NO);

  // Step 1: the mask bit cleared by read-modify-write before the UART is touched.
  ASSERT_GE(sim.ports.size(), 2u);
  EXPECT_EQ(sim.ports[0], (PortAccess{false, 0x21, 0xFF}));
  EXPECT_EQ(sim.ports[1], (PortAccess{true, 0x21, static_cast<BYTE>(0xFF & ~c.maskBit)}));
  std::vector<PortAccess> expected = {{true, static_cast<WORD>(c.base + 3), 0x80},
                                      {true, static_cast<WORD>(c.base + 1), c.dlh},
                                      {true, c.base, c.dll},
                                      {true, static_cast<WORD>(c.base + 3), c.lcr},
                                      {true, static_cast<WORD>(c.base + 1), 0x01},
                                      {true, static_cast<WORD>(c.base + 4), 0x0B}};
  EXPECT_EQ(uartWrites(c.base), expected);

  FARPTR now;
  GETINTVEC(c.vector, now);
  EXPECT_EQ(now, PROCADDRESS(c.port == COM1 ? COM1INTERRUPT : COM2INTERRUPT));
  EXPECT_EQ(COMBLOCK[c.port].INTNUMBER, c.vector);
  EXPECT_EQ((FARPTR{COMBLOCK[c.port].INTOLDCS, COMBLOCK[c.port].INTOLDIP}), before);
  EXPECT_FALSE(COMFLOWHALTED[c.port]);
  EXPECT_EQ(sim.uart[c.port].settings().bitRate(), 115200u / (c.dlh << 8 | c.dll));
  EXPECT_EQ(sim.line[c.port].settings.back().parity, c.parity == EVEN ? 'E' : 'N');
}

INSTANTIATE_TEST_SUITE_P(
    Ports, InitComTest,
    ::testing::Values(InitCase{COM1, B9600, NONE, D8, S1, 0x3F8, 0x0C, 0x10, 0x00, 0x0C, 0x03},
                      InitCase{COM2, B9600, NONE, D8, S1, 0x2F8, 0x0B, 0x08, 0x00, 0x0C, 0x03},
                      InitCase{COM1, B110, EVEN, D7, S2, 0x3F8, 0x0C, 0x10, 0x04, 0x17, 0x1E},
                      InitCase{COM2, B115200, NONE, D8, S2, 0x2F8, 0x0B, 0x08, 0x00, 0x01, 0x07}));

// Each speed's divisor against the rate it is named for (the UART's clock is 115200
// times the divisor; 110 baud is the one that does not divide evenly).
TEST_F(ComTest, EveryBitRateGetsItsDivisor) {
  const struct {
    BAUDTYPE baud;
    unsigned rate;
  } rates[] = {{B110, 110},     {B150, 150},     {B300, 300},     {B600, 600},
               {B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
               {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
  for (const auto& r : rates) {
    INITCOM(COM1, r.baud, NONE, D8, S1, NO);
    EXPECT_EQ(sim.line[COM1].settings.back().bitRate(), r.rate) << r.rate;
    EXITCOM(COM1);
  }
}

TEST_F(ComTest, ExitComMasksTheLineAndPutsTheOldVectorBack) {
  sim.pic.setMask(0x00);  // the line was unmasked before
  FARPTR original;
  GETINTVEC(0x0C, original);
  INITCOM(COM1, B9600, NONE, D8, S1, NO);
  EXITCOM(COM1);
  EXPECT_EQ(sim.pic.mask() & 0x10, 0x10);
  FARPTR now;
  GETINTVEC(0x0C, now);
  EXPECT_EQ(now, original);
  // IER written 0 with the divisor latch closed.
  auto writes = uartWrites(0x3F8);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[writes.size() - 2], (PortAccess{true, 0x3FB, 0x03}));
  EXPECT_EQ(writes.back(), (PortAccess{true, 0x3F9, 0x00}));

  // Open again: what is recorded as the old vector is the system's, not our routine.
  INITCOM(COM1, B9600, NONE, D8, S1, NO);
  EXPECT_EQ((FARPTR{COMBLOCK[COM1].INTOLDCS, COMBLOCK[COM1].INTOLDIP}), original);
  EXITCOM(COM1);
}

TEST_F(ComTest, InitComDropsBytesLeftUnread) {
  INITCOM(COM2, B9600, NONE, D8, S1, NO);
  receive(COM2, 5);
  EXPECT_TRUE(COMRECEIVED(COM2));
  EXITCOM(COM2);
  INITCOM(COM2, B9600, NONE, D8, S1, NO);
  EXPECT_FALSE(COMRECEIVED(COM2));
}

// A byte that reaches the UART while INITCOM programs it (data waiting on the line at
// start-up) is taken the moment the receive interrupt opens, at the IER write on a port
// whose OUT2 is still set from an earlier session, at the MCR write on a fresh one. It
// must still be in the ring when INITCOM returns.
class ArrivingSim : public platform::SimMachine {
 public:
  WORD armedPort = 0;  // a byte arrives just before this port is next written
  BYTE byte = 0;
  void portAccessed(bool write, WORD port, BYTE value) override {
    SimMachine::portAccessed(write, port, value);
    if (write && port == armedPort) {
      armedPort = 0;
      injectNow(0, byte);
    }
  }
};

TEST(InitComWindow, AByteArrivingWhileThePortIsProgrammedIsKept) {
  const struct {
    const char* what;
    bool reopen;
    WORD port;
  } cases[] = {
      {"fresh port, at the MCR write", false, 0x3FC},
      {"fresh port, at the IER write", false, 0x3F9},
      {"reopened port, at the IER write", true, 0x3F9},
      {"reopened port, at the MCR write", true, 0x3FC},
  };
  for (const auto& c : cases) {
    ArrivingSim sim;
    COMSTARTUP();
    if (c.reopen) {
      INITCOM(COM1, B9600, NONE, D8, S1, NO);
      sim.injectNow(0, 'a');
      EXITCOM(COM1);
    }
    sim.armedPort = c.port;
    sim.byte = 0x1B;
    INITCOM(COM1, B9600, NONE, D8, S1, NO);
    ASSERT_TRUE(COMRECEIVED(COM1)) << c.what;
    EXPECT_EQ(READCOM(COM1), 0x1B) << c.what;
    EXPECT_FALSE(COMRECEIVED(COM1)) << c.what;
    EXITCOM(COM1);
  }
}

TEST_F(ComTest, BytesComeOutInOrderAcrossTheIndexWrap) {
  INITCOM(COM1, B9600, NONE, D8, S1, NO);
  for (int i = 0; i < 2 * COMBUFFERSIZE + 10; ++i) {
    sim.injectNow(COM1, static_cast<BYTE>(i * 7));
    ASSERT_TRUE(COMRECEIVED(COM1));
    ASSERT_EQ(READCOM(COM1), static_cast<BYTE>(i * 7));
    ASSERT_FALSE(COMRECEIVED(COM1));
  }
  EXPECT_EQ(COMBUFFERHEAD[COM1], (2 * COMBUFFERSIZE + 10) % COMBUFFERSIZE);
}

TEST_F(ComTest, ClosedOrMaskedPortStoresNothing) {
  receive(COM1, 3);  // not opened: the UART's interrupt is off
  EXPECT_FALSE(COMRECEIVED(COM1));
  // Opening takes the one byte the UART still holds, as a byte waiting on the line.
  INITCOM(COM1, B9600, NONE, D8, S1, NO);
  ASSERT_TRUE(COMRECEIVED(COM1));
  EXPECT_EQ(READCOM(COM1), 'x');
  EXPECT_FALSE(COMRECEIVED(COM1));
  EXITCOM(COM1);
  receive(COM1, 3);
  EXPECT_FALSE(COMRECEIVED(COM1));
}

TEST_F(ComTest, FullRingKeepsItsBytesAndDropsTheNewOne) {
  INITCOM(COM1, B9600, NONE, D8, S1, NO);
  for (int i = 0; i < COMBUFFERSIZE - 1; ++i) sim.injectNow(COM1, static_cast<BYTE>(i));
  EXPECT_EQ(unread(COM1), COMBUFFERSIZE - 1);
  sim.injectNow(COM1, 0xEE);  // would make the ring look empty
  EXPECT_TRUE(COMRECEIVED(COM1));
  EXPECT_EQ(unread(COM1), COMBUFFERSIZE - 1);
  for (int i = 0; i < COMBUFFERSIZE - 1; ++i) ASSERT_EQ(READCOM(COM1), static_cast<BYTE>(i));
  EXPECT_FALSE(COMRECEIVED(COM1));
}

// A run delivered in one call: each byte one interrupt, in order, as single arrivals give.
// Holding back, the run stops at the byte the full ring left in the UART, and while paused;
// otherwise every byte goes in and those that replaced the held one count as overruns.
TEST_F(ComTest, RunOfBytesIsOneInterruptEachAndStopsOrOverrunsAtAFullRing) {
  INITCOM(COM1, B9600, NONE, D8, S1, NO);
  std::vector<BYTE> run(COMBUFFERSIZE + 9);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<BYTE>(i * 7);

  auto held = sim.receive(COM1, run.data(), run.size(), true);
  EXPECT_EQ(held.taken, static_cast<std::size_t>(COMBUFFERSIZE));  // the last one waits in the UART
  EXPECT_EQ(held.overruns, 0u);
  EXPECT_EQ(unread(COM1), COMBUFFERSIZE - 1);
  for (int i = 0; i < COMBUFFERSIZE - 1; ++i) ASSERT_EQ(READCOM(COM1), run[i]);
  sim.retryReceive(COM1);
  EXPECT_EQ(READCOM(COM1), run[COMBUFFERSIZE - 1]);

  std::atomic<bool> paused{true};
  EXPECT_EQ(sim.receive(COM1, run.data(), 3, true, &paused).taken, 0u);
  paused = false;
  EXPECT_EQ(sim.receive(COM1, run.data(), 3, true, &paused).taken, 3u);
  while (COMRECEIVED(COM1)) READCOM(COM1);

  auto overrun = sim.receive(COM1, run.data(), run.size());
  EXPECT_EQ(overrun.taken, run.size());
  EXPECT_EQ(overrun.overruns, 9u);
  EXPECT_EQ(unread(COM1), COMBUFFERSIZE - 1);
  for (int i = 0; i < COMBUFFERSIZE - 1; ++i) ASSERT_EQ(READCOM(COM1), run[i]);
}

TEST_F(ComTest, RtsCtsHaltsAtTheDocumentedCountsOnce) {
  INITCOM(COM1, B9600, NONE, D8, S1, RTSCTS);
  sim.ports.clear();
  receive(COM1, 3840);
  EXPECT_TRUE(mcrWrites(0x3FC).empty());
  EXPECT_FALSE(COMFLOWHALTED[COM1]);
  receive(COM1, 1);  // 3841 unread: fewer than 256 free places
  EXPECT_EQ(mcrWrites(0x3FC), std::vector<BYTE>{0x09});
  EXPECT_TRUE(COMFLOWHALTED[COM1]);
  receive(COM1, 100);
  EXPECT_EQ(mcrWrites(0x3FC).size(), 1u);

  // Reading back: RTS on again in the call that leaves 3071 unread, not before.
  while (unread(COM1) > 3072) READCOM(COM1);
  EXPECT_EQ(mcrWrites(0x3FC).size(), 1u);
  READCOM(COM1);
  EXPECT_EQ(unread(COM1), 3071);
  EXPECT_EQ(mcrWrites(0x3FC), (std::vector<BYTE>{0x09, 0x0B}));
  EXPECT_FALSE(COMFLOWHALTED[COM1]);
  while (COMRECEIVED(COM1)) READCOM(COM1);
  EXPECT_EQ(mcrWrites(0x3FC).size(), 2u);
  EXPECT_TRUE(sim.line[COM1].sent.empty());
}

// The routine tells the sender to halt, then marks it halted. A reader that empties the
// ring in between finds no sender to resume in its READCOMs; the next look at the empty
// ring resumes it, or the line would stay halted for ever.
TEST_F(ComTest, ASenderMarkedHaltedAfterTheRingEmptiedIsResumedByTheNextLook) {
  for (FLOWTYPE flow : {RTSCTS, XONXOFF}) {
    SCOPED_TRACE(flow == RTSCTS ? "RTS/CTS" : "XON/XOFF");
    INITCOM(COM1, B9600, NONE, D8, S1, flow);
    sim.line[COM1].sent.clear();
    receive(COM1, 3841);  // halts the sender
    ASSERT_TRUE(COMFLOWHALTED[COM1]);
    COMFLOWHALTED[COM1] = false;  // ... as seen before the routine marked it
    while (COMRECEIVED(COM1)) READCOM(COM1);
    COMFLOWHALTED[COM1] = true;  // the routine goes on
    EXPECT_FALSE(COMRECEIVED(COM1));
    EXPECT_FALSE(COMFLOWHALTED[COM1]);
    if (flow == RTSCTS) {
      EXPECT_EQ(sim.uart[COM1].modemControl() & 0x02, 0x02) << "RTS on again";
    } else {
      EXPECT_EQ(sim.line[COM1].sent, (std::vector<BYTE>{0x13, 0x11}));
    }
    EXITCOM(COM1);
  }
}

TEST_F(ComTest, XonXoffSendsOneXoffAndOneXon) {
  INITCOM(COM2, B9600, NONE, D8, S1, XONXOFF);
  receive(COM2, 3840);
  EXPECT_TRUE(sim.line[COM2].sent.empty());
  receive(COM2, 200);
  EXPECT_EQ(sim.line[COM2].sent, std::vector<BYTE>{0x13});
  while (unread(COM2) > 3071) READCOM(COM2);
  EXPECT_EQ(sim.line[COM2].sent, (std::vector<BYTE>{0x13, 0x11}));
  while (COMRECEIVED(COM2)) READCOM(COM2);
  EXPECT_EQ(sim.line[COM2].sent.size(), 2u);
  EXPECT_EQ(sim.uart[COM2].modemControl(), 0x0B);
}

TEST_F(ComTest, ReopeningAPortHaltedByXoffLetsTheSenderGoOn) {
  INITCOM(COM1, B9600, NONE, D8, S1, XONXOFF);
  receive(COM1, 3900);
  EXPECT_EQ(sim.line[COM1].sent, std::vector<BYTE>{0x13});
  EXITCOM(COM1);
  // The unread bytes are dropped by the new INITCOM; the sender must not wait for ever.
  INITCOM(COM1, B9600, NONE, D8, S1, NO);
  EXPECT_EQ(sim.line[COM1].sent, (std::vector<BYTE>{0x13, 0x11}));
  EXPECT_FALSE(COMFLOWHALTED[COM1]);
  EXITCOM(COM1);
  INITCOM(COM1, B9600, NONE, D8, S1, XONXOFF);
  EXPECT_EQ(sim.line[COM1].sent.size(), 2u);  // not halted any more: nothing to resume
}

// Under RTS/CTS the sender is halted by RTS alone: a port set up, or set up again after
// a halt, sends no XON (it would be a stray byte to the sender) and is not halted.
TEST_F(ComTest, ReopeningUnderRtsCtsSendsNoXonAndIsNotHalted) {
  INITCOM(COM1, B9600, NONE, D8, S1, RTSCTS);
  EXPECT_TRUE(sim.line[COM1].sent.empty());
  receive(COM1, 3900);
  ASSERT_TRUE(COMFLOWHALTED[COM1]);
  EXITCOM(COM1);
  INITCOM(COM1, B9600, NONE, D8, S1, RTSCTS);
  EXPECT_TRUE(sim.line[COM1].sent.empty());
  EXPECT_FALSE(COMFLOWHALTED[COM1]);
  EXPECT_EQ(sim.uart[COM1].modemControl() & 0x02, 0x02) << "RTS on";
}

TEST_F(ComTest, WithoutFlowControlNothingIsSignalled) {
  INITCOM(COM1, B9600, NONE, D8, S1, NO);
  sim.ports.clear();
  receive(COM1, 4000);
  while (COMRECEIVED(COM1)) READCOM(COM1);
  EXPECT_TRUE(mcrWrites(0x3FC).empty());
  EXPECT_EQ(sim.uart[COM1].modemControl(), 0x0B);
  EXPECT_TRUE(sim.line[COM1].sent.empty());
}

TEST_F(ComTest, FlowBytesReceivedComeOutInTheirPlace) {
  INITCOM(COM1, B9600, NONE, D8, S1, XONXOFF);
  sim.injectNow(COM1, 'a');
  sim.injectNow(COM1, 0x13);
  EXPECT_TRUE(COMXOFFRECEIVED[COM1]) << "an XOFF from the far side is noted";
  sim.injectNow(COM1, 'b');
  EXPECT_TRUE(COMXOFFRECEIVED[COM1]);
  sim.injectNow(COM1, 0x11);
  EXPECT_FALSE(COMXOFFRECEIVED[COM1]) << "and its XON clears it";
  sim.injectNow(COM1, 'c');
  EXPECT_FALSE(COMXOFFRECEIVED[COM1]);
  std::vector<BYTE> out;
  while (COMRECEIVED(COM1)) out.push_back(READCOM(COM1));
  EXPECT_EQ(out, (std::vector<BYTE>{'a', 0x13, 'b', 0x11, 'c'}));
}

TEST_F(ComTest, ReadComWaitsForTheNextByte) {
  INITCOM(COM1, B9600, NONE, D8, S1, NO);
  sim.sendBytes(COM1, std::string("Q"));
  EXPECT_EQ(READCOM(COM1), 'Q');
  EXPECT_GE(sim.elapsedMs, 10);
}

TEST_F(ComTest, WriteComWaitsForTheTransmitter) {
  INITCOM(COM1, B9600, NONE, D8, S1, NO);
  sim.line[COM1].busyReads = 3;
  sim.ports.clear();
  WRITECOM(COM1, 'k');
  int lsrReads = 0;
  for (const auto& a : sim.ports) {
    if (!a.write && a.port == 0x3FD) ++lsrReads;
  }
  EXPECT_EQ(lsrReads, 4);
  EXPECT_EQ(sim.line[COM1].sent, std::vector<BYTE>{'k'});
  EXPECT_EQ(sim.elapsedMs, 3);
}

// The receive routine on another thread, as on the host: a sender that honours RTS
// streams far more than a ring holds while the program reads; nothing is lost or
// reordered. Run under the thread sanitizer this also checks the ring's memory order.
TEST_F(ComTest, ConcurrentSenderAndReaderLoseNothing) {
  sim.recordPorts = false;
  sim.endWhenIdle = false;
  INITCOM(COM1, B115200, NONE, D8, S1, RTSCTS);
  constexpr int kBytes = 100000;
  std::atomic<int> halts{0};  // bytes stored while the sender stood halted
  // A failed check stops both sides, so the test reports it instead of waiting for ever.
  std::atomic<bool> stop{false};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto late = [&] { return stop || std::chrono::steady_clock::now() > deadline; };
  std::thread sender([&] {
    for (int i = 0; i < kBytes && !stop; ++i) {
      while (!(sim.uart[COM1].modemControl() & 0x02) && !late()) std::this_thread::yield();
      if (late()) break;
      sim.injectNow(COM1, static_cast<BYTE>(i * 13 + 1));
      if (COMFLOWHALTED[COM1]) halts++;
    }
  });
  int wrong = -1;
  for (int i = 0; i < kBytes && wrong < 0 && !late(); ++i) {
    while (!COMRECEIVED(COM1) && !late()) std::this_thread::yield();
    if (late()) break;
    if (READCOM(COM1) != static_cast<BYTE>(i * 13 + 1)) wrong = i;
    // Now and then the reader stops until the ring has filled and the sender is halted.
    if (i % 30000 == 0) {
      while (!COMFLOWHALTED[COM1] && !late()) std::this_thread::yield();
    }
  }
  bool timedOut = late() && !stop;
  stop = true;
  sender.join();
  EXPECT_EQ(wrong, -1) << "the first byte that differs";
  EXPECT_FALSE(timedOut) << "the bytes stopped coming";
  EXPECT_GT(halts, 0);
  EXPECT_FALSE(COMRECEIVED(COM1));
  EXITCOM(COM1);
}

}  // namespace
