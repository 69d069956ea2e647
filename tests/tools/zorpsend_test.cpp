// zorpsend through pseudo-terminal pairs: the one it makes (--pty) and one the test makes
// (DEVICE); into the built zorp; and the sample generator's log form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "common/translate.h"
#include "harness.h"
#include "testsupport.h"

using namespace common;

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using e2e::SerialPair;
using testsupport::readFile;
using testsupport::writeFile;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The values 0 to 255 in order, repeated, so a byte lost, doubled or changed on the way shows up
// in a comparison.
std::string everyByte(int copies) {
  std::string bytes;
  for (int c = 0; c < copies; ++c) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

// The receiving end of the line zorpsend made, opened as the emulator opens it.
class Receiver {
 public:
  // O_NOCTTY keeps the line from becoming the test's controlling terminal, where a received ^C
  // could raise a signal; O_NONBLOCK keeps a read from hanging past the deadline in receive().
  explicit Receiver(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  ~Receiver() { close(); }
  // Setting fd_ to -1 lets a test close the line early and the destructor run afterwards without
  // closing a descriptor twice.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool isOpen() const { return fd_ >= 0; }
  void send(const std::string& bytes) {
    // A short write counts as a failure. The fatal assertion returns from send() only, so the
    // calling test goes on.
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // What arrives until `count` bytes are there or the time is up.
  std::string receive(std::size_t count, std::chrono::milliseconds timeout) {
    std::string got;
    auto end = Clock::now() + timeout;
    while (got.size() < count && Clock::now() < end) {
      pollfd p = {fd_, POLLIN, 0};
      // The short poll brings the loop back to its deadline every 10 ms, even when the line is
      // silent or hung up.
      if (::poll(&p, 1, 10) == 1 && (p.revents & POLLIN)) {
        char buffer[256];
        // Reads no more than was asked for; the rest stays in the line for the next call, which
        // lets a test take the first 40 bytes and later collect what follows.
        ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return got;
  }

 private:
  int fd_;
};

// The first line zorpsend writes with --pty: the path of its line.
std::string linePath(Process& sender) {
  // Polls for up to 5 seconds. If no line end comes, the result is whatever was written so far,
  // possibly nothing, and it is up to the caller to notice.
  auto end = Clock::now() + 5s;
  while (sender.output().find('\n') == std::string::npos && Clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  const std::string& out = sender.output();
  return out.substr(0, out.find('\n'));
}

// Each test gets its own scratch directory, and zorpsend is started in it, so a relative name
// means the same file to the test and to the program.
class Zorpsend : public ::testing::Test {
 protected:
  std::unique_ptr<Process> start(const std::vector<std::string>& args) {
    return std::make_unique<Process>(ZORPSEND_PATH, args, dir.path().string(),
                                     std::vector<std::string>{});
  }
  testsupport::ScratchDir dir;
};

TEST_F(Zorpsend, PtyWaitsForTheReceiverThenDeliversEveryByteUnchanged) {
  const std::string data = everyByte(4);  // CR, LF, XON, XOFF, ^C, DEL: all must pass raw
  writeFile("in.bin", data);
  auto sender = start({"--baud", "115200", "--pty", "line", "in.bin"});
  std::string path = linePath(*sender);
  // rfind from position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << sender->output();
  EXPECT_EQ(fs::read_symlink("line"), path);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sender->output(), path + "\n") << "it must not start before the line is opened";

  // Opening the line is what lets the sender begin; until here the path was its only output.
  Receiver receiver(path);
  ASSERT_TRUE(receiver.isOpen());
  EXPECT_EQ(receiver.receive(data.size(), 5s), data);
  EXPECT_EQ(sender->wait(), 0) << sender->error();
  EXPECT_NE(sender->output().find("sent 1024 bytes"), std::string::npos) << sender->output();
  EXPECT_NE(sender->output().find("halted 0 times"), std::string::npos);
  // symlink_status looks at the link itself. Plain exists() follows it, and would also be false
  // for a link left behind that points to a vanished terminal.
  EXPECT_FALSE(fs::exists(fs::symlink_status("line"))) << "the link goes with the line";
}

TEST_F(Zorpsend, XoffHoldsTheSenderUntilXonOnlyWhenAsked) {
  // 768 bytes at 9600 baud and ten bits a byte take 0.8 seconds, so most of the file is still to
  // come when XOFF is sent after 40 bytes. The data holds 0x11 and 0x13 too, but those travel
  // towards the receiver and don't halt the sender.
  const std::string data = everyByte(3);
  writeFile("in.bin", data);
  for (bool xonxoff : {true, false}) {
    SCOPED_TRACE(xonxoff ? "--xonxoff" : "no flow control");
    std::vector<std::string> args = {"--baud", "9600", "--pty", "line", "in.bin"};
    if (xonxoff) args.insert(args.begin(), "--xonxoff");
    auto sender = start(args);
    Receiver receiver(linePath(*sender));
    std::string got = receiver.receive(40, 5s);
    ASSERT_EQ(got.size(), 40u);
    receiver.send("\x13");
    if (xonxoff) {
      // What was already on its way comes in; then the line goes quiet and stays so.
      for (std::string more = "-"; !more.empty();) {
        // A whole 100 ms without a byte ends the loop. Bytes sent before XOFF took effect are kept
        // in got, since the full comparison below needs them.
        more = receiver.receive(data.size(), 100ms);
        got += more;
      }
      ASSERT_LT(got.size(), data.size()) << "XOFF did not stop it";
      EXPECT_EQ(receiver.receive(data.size(), 400ms), "") << "bytes arrived after XOFF";
    } else {
      std::string more = receiver.receive(data.size(), 400ms);
      EXPECT_FALSE(more.empty()) << "XOFF is ignored without --xonxoff";
      got += more;
    }
    // XON goes out in both rounds; without --xonxoff it has to be ignored just as XOFF was.
    receiver.send("\x11");
    got += receiver.receive(data.size() - got.size(), 5s);
    EXPECT_EQ(got, data);
    EXPECT_EQ(sender->wait(), 0) << sender->error();
    // The line end is part of the match, so "halted 1 time" can't be satisfied by "halted 1
    // times".
    EXPECT_NE(sender->output().find(xonxoff ? "halted 1 time\n" : "halted 0 times\n"),
              std::string::npos)
        << sender->output();
  }
}

TEST_F(Zorpsend, DeviceModeWritesIntoALineOrAFileFromFileOrStandardInput) {
  const std::string data = everyByte(2);
  writeFile("in.bin", data);
  for (std::string input : {"in.bin", "-"}) {
    SCOPED_TRACE(input);
    SerialPair line;
    auto sender = start({"--baud", "115200", line.path(), input});
    if (input == "-") {
      sender->type(data);
      // With "-" the sender learns that the data is over only from the end of its standard input;
      // left open, it would have no end to reach.
      sender->closeInput();
    }
    EXPECT_EQ(line.receive(data.size()), data);
    EXPECT_EQ(sender->wait(), 0) << sender->error();
    EXPECT_NE(sender->output().find("sent 512 bytes"), std::string::npos) << sender->output();
  }
  // A plain file as the device: written afresh, and never read back as if it were the line.
  writeFile("out.bin", std::string(2000, 'x'));
  // The old 2000 bytes are longer than the 512 sent, so a file that was overwritten but not cut
  // would keep a tail of x's and fail the comparison.
  auto sender = start({"--baud", "115200", "out.bin", "in.bin"});
  EXPECT_EQ(sender->wait(), 0) << sender->error();
  EXPECT_EQ(testsupport::readText("out.bin"), data);
}

TEST_F(Zorpsend, UsageAndErrors) {
  writeFile("in.bin", std::string("x"));
  writeFile("plain.txt", std::string("not a link"));
  SerialPair line;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {{}, 64, "zorpsend: give a DEVICE and a FILE"},
      {{"--baud", "fast", "--pty", "l", "in.bin"}, 64, "zorpsend: bad bit rate: fast\n"},
      {{"--format", "9X1", "--pty", "l", "in.bin"}, 64, "bad format"},
      {{"--parity", "--pty", "l", "in.bin"}, 64, "zorpsend: unknown option: --parity\n"},
      {{"-x", "--pty", "l", "in.bin"}, 64, "zorpsend: unknown option: -x\n"},
      {{"--pty", "l", "in.bin", "more.bin"}, 64, "give one FILE with --pty"},
      {{"in.bin"}, 64, "give a DEVICE and a FILE"},
      {{"--pty", "l", "missing.bin"}, 1, "cannot read missing.bin"},
      {{"/nonexistent/ttyUSB9", "in.bin"}, 1, "cannot open /nonexistent/ttyUSB9"},
      {{"--baud", "12345", line.path(), "in.bin"}, 1, "12345 is not a bit rate it can be set to"},
      {{"--baud=fast", "--pty", "l", "in.bin"}, 64, "zorpsend: bad bit rate: fast\n"},
      {{"--format=9X1", "--pty", "l", "in.bin"}, 64, "bad format"},
      {{"--baud=12345", "--format=8N1", line.path(), "in.bin"}, 1, "12345 is not a bit rate"},
      {{"--pty=", "in.bin"}, 64, "--pty needs a link path"},
      {{"--xonxoff=yes", "--pty", "l", "in.bin"}, 64, "zorpsend: --xonxoff takes no value\n"},
      {{"--parity=E", "--pty", "l", "in.bin"}, 64, "zorpsend: unknown option: --parity=E\n"},
      {{"--pty", "plain.txt", "in.bin"}, 1, "plain.txt exists and is not a symbolic link"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    auto sender = start(c.args);
    EXPECT_EQ(sender->wait(), c.code);
    EXPECT_NE(sender->error().find(c.message), std::string::npos) << sender->error();
    // A usage error is one line and the way to the help, nothing more.
    if (c.code == 64) {
      EXPECT_EQ(sender->error().substr(sender->error().find('\n') + 1), "Try 'zorpsend --help'.\n");
    }
  }
  EXPECT_EQ(testsupport::readText("plain.txt"), "not a link");
}

// Help and the version answer wherever they stand, on standard output, with exit 0.
TEST_F(Zorpsend, HelpAndVersionAnswerAnywhere) {
  // The last argument decides which answer is expected. "--bogus" before "-V" shows that an
  // unknown option doesn't get in the way of the answer.
  const std::vector<std::string> cases[] = {{"--help"},    {"-h"}, {"--pty", "l", "--help"},
                                            {"--version"}, {"-V"}, {"--bogus", "-V"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    auto sender = start(args);
    EXPECT_EQ(sender->wait(), 0);
    EXPECT_EQ(sender->error(), "");
    if (args.back() == "-V" || args.back() == "--version") {
      EXPECT_EQ(sender->output().rfind("zorpsend ", 0), 0u) << sender->output();
      // The first line end is also the last character, so the version is exactly one line. Empty
      // output would pass this check, as both sides would be npos, but not the one before it.
      EXPECT_EQ(sender->output().find('\n'), sender->output().size() - 1);
    } else {
      EXPECT_EQ(sender->output().rfind("Usage: zorpsend", 0), 0u) << sender->output();
    }
  }
  // One case asks for a line named "l" along with --help; the help must come without the link
  // being made.
  EXPECT_FALSE(fs::exists(dir.path() / "l"));
}

TEST_F(Zorpsend, ReceiverGoingAwayOrASignalEndsTheRun) {
  writeFile("in.bin", everyByte(4));
  {
    // 1024 bytes at 1200 baud take over 8 seconds at ten bits a byte, so closing after 5 bytes
    // falls well inside the transfer.
    auto sender = start({"--baud", "1200", "--pty", "line", "in.bin"});
    Receiver receiver(linePath(*sender));
    EXPECT_EQ(receiver.receive(5, 5s).size(), 5u);
    receiver.close();
    EXPECT_EQ(sender->wait(), 1);
    EXPECT_NE(sender->error().find("closed the line"), std::string::npos) << sender->error();
  }
  {
    auto sender = start({"--pty", "line", "in.bin"});
    // Called only for its wait: once the path is out, the line exists and the signal finds the
    // sender waiting for a receiver.
    linePath(*sender);
    sender->signal(SIGTERM);  // while it waits for a receiver
    // 128 plus the signal number is the shell's convention: SIGTERM is 15, so 143.
    EXPECT_EQ(sender->wait(), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(fs::symlink_status("line")));
  }
}

TEST_F(Zorpsend, ZorpReceivesTheDemoSampleAt9600WithNothingLost) {
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 0, 7, 0, 0});  // COM1, 9600 baud 8N1
  auto sender = start({"--baud", "9600", "--pty", "com1", SAMPLES_DIR "/demo.bin"});
  // The path must be out before zorp starts, because zorp is given the link com1 and the link has
  // to exist by then. The sender holds the data back until the line is opened, so starting first
  // loses nothing.
  ASSERT_FALSE(linePath(*sender).empty());
  Process zorp(ZORP_PATH, {}, dir.path().string(),
               {"ZORP_VIDEO=none", "ZORP_COM1=" + (dir.path() / "com1").string()});
  EXPECT_EQ(sender->wait(30s), 0) << sender->error();
  const auto expected = readFile(SAMPLES_DIR "/demo.log");
  // An unreadable sample log would come back empty; this stops the test before it compares against
  // nothing.
  ASSERT_GT(expected.size(), 1000u);
  // The sender's exit means the bytes have left it, not that they are logged. Quitting before the
  // log has its full size could cut it short.
  EXPECT_TRUE(e2e::waitForSize("ZORP.LOG", expected.size()));
  // Escape followed by x is how terminals send ALT-X, which ends zorp.
  zorp.type("\x1bx");
  EXPECT_EQ(zorp.wait(), 0) << zorp.error();
  EXPECT_EQ(readFile("ZORP.LOG"), expected);
}

// The generator's log form of a stream, the expected ZORP.LOG for it.
std::string generatorLog(const std::string& stream) {
  // Each call overwrites stream.bin in the scratch directory, which is also where the generator
  // runs, so the bare name is found.
  writeFile("stream.bin", stream);
  Process python(PYTHON, {MKSAMPLES, "--log", "stream.bin"}, fs::current_path().string(), {});
  EXPECT_EQ(python.wait(), 0) << python.error();
  return python.output();
}

TEST_F(Zorpsend, GeneratorLogsAsTheEmulatorDoes) {
  std::string allButEscape, expected;
  for (int b = 0; b < 256; ++b) {
    // 27 would begin a graphics block and take the bytes after it as count and data; blocks are
    // checked separately below.
    if (b == 27) continue;
    allButEscape.push_back(static_cast<char>(b));
    // Line feed and carriage return are logged raw; the rest is expected as the emulator's own
    // table spells it, which ties the generator to that table.
    expected += (b == 10 || b == 13) ? std::string(1, static_cast<char>(b))
                                     : std::string(TRANSLATETABLE[b].VIEW());
  }
  EXPECT_EQ(generatorLog(allButEscape), expected);
  // A block's count and data go out as upper-case hex, its data never taken for text;
  // a count of 0 announces 256 bytes.
  EXPECT_EQ(generatorLog("A\x8D\x0C\x1B\x03\x01\x80\xFF\r\n"), "A\\->\\014\x1b(Gfx)030180FF\r\n");
  std::string hex;
  for (int i = 0; i < 256; ++i) hex += "1B";
  // The explicit length 2 keeps the zero count, which would otherwise end the string. All 256 data
  // bytes are escapes, yet none may begin a new block, and the "x" after them shows that the block
  // ends exactly there.
  EXPECT_EQ(generatorLog(std::string("\x1b\x00", 2) + std::string(256, '\x1b') + "x"),
            "\x1b(Gfx)00" + hex + "x");
}

}  // namespace
