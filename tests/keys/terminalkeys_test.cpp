// Keys from a terminal: raw mode for as long as they are read, decoded keys in the BIOS
// buffer, the screenshot key and the end of input told apart, and waits that end.
#include "platform/host/keys/terminalkeys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/charset.h"
#include "platform/host/keys/keydecoder.h"
#include "platform/scancodes.h"

namespace {

using platform::KeyboardBuffer;
using platform::TerminalKeys;

class TerminalKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::pipe2(wake, O_CLOEXEC | O_NONBLOCK), 0);
  }
  void TearDown() override {
    for (int fd : {master, slave, wake[0], wake[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void type(const char* bytes) {
    ASSERT_EQ(::write(master, bytes, std::strlen(bytes)), static_cast<ssize_t>(std::strlen(bytes)));
  }
  termios mode() {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return t;
  }
  static std::vector<int> readAll(KeyboardBuffer& keys) {
    std::vector<int> codes;
    while (keys.ready()) codes.push_back(keys.read());
    return codes;
  }

  int master = -1;
  int slave = -1;
  int wake[2] = {-1, -1};
};

TEST_F(TerminalKeysTest, RawWhileReadAndGivenBackOnRestore) {
  termios before = mode();
  ASSERT_TRUE(before.c_lflag & ECHO);
  {
    TerminalKeys keys(slave, wake[0], wake[1], true);
    ASSERT_TRUE(keys.makeRaw());
    termios raw = mode();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
    keys.restore();
    keys.restore();
    EXPECT_EQ(mode().c_lflag, before.c_lflag);
    ASSERT_TRUE(keys.makeRaw());
  }
  // The keys going away give the terminal back too.
  EXPECT_EQ(mode().c_lflag, before.c_lflag);
  EXPECT_EQ(mode().c_iflag, before.c_iflag);
}

TEST_F(TerminalKeysTest, APipeIsReadWithoutRawMode) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  TerminalKeys keys(pipe[0], wake[0], wake[1], false);
  EXPECT_FALSE(keys.makeRaw());
  ASSERT_EQ(::write(pipe[1], "ok", 2), 2);
  ::close(pipe[1]);
  KeyboardBuffer buffer;
  EXPECT_FALSE(keys.poll(buffer, true).ended);
  EXPECT_EQ(readAll(buffer), (std::vector<int>{'o', 'k'}));
  // The end of input ends the keys once everything typed has been read.
  EXPECT_TRUE(keys.poll(buffer, true).ended);
  ::close(pipe[0]);
}

// Input waiting in a pipe is read in one call, but typed only as the BIOS buffer takes
// it: keys beyond its room stay out of it, and the end of input comes after the last.
TEST_F(TerminalKeysTest, InputReadAheadIsTypedAsTheBufferTakesIt) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::string input(40, ' ');
  input += 'x';
  ASSERT_EQ(::write(pipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(pipe[1]);
  TerminalKeys keys(pipe[0], wake[0], wake[1], false);
  KeyboardBuffer buffer;
  std::size_t room = buffer.room();
  EXPECT_FALSE(keys.poll(buffer, true).ended);
  int unread = -1;
  ASSERT_EQ(::ioctl(pipe[0], FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0);
  std::vector<int> first = readAll(buffer);
  EXPECT_EQ(first.size(), room);
  std::vector<int> typed = first;
  bool ended = false;
  for (int looks = 0; looks < 100 && !ended; ++looks) {
    ended = keys.poll(buffer, true).ended;
    EXPECT_TRUE(!ended || !buffer.ready());
    for (int code : readAll(buffer)) typed.push_back(code);
  }
  EXPECT_TRUE(ended);
  ASSERT_EQ(typed.size(), input.size());
  EXPECT_EQ(typed.back(), 'x');
  ::close(pipe[0]);
}

// Bytes read ahead keep the time they came, whenever they are typed: an ESC that waited
// beyond the buffer's room, and an x typed later than the ESC time after it, are the
// Escape key and x, not ALT-X.
TEST_F(TerminalKeysTest, ReadAheadBytesKeepTheirTime) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  TerminalKeys keys(pipe[0], wake[0], wake[1], false);
  KeyboardBuffer buffer;
  std::string input(buffer.room(), ' ');
  input += '\x1b';
  ASSERT_EQ(::write(pipe[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  keys.poll(buffer, true);
  EXPECT_EQ(readAll(buffer).size(), input.size() - 1) << "the ESC waits beyond the room";
  std::this_thread::sleep_for(platform::KeyDecoder::kEscTime + std::chrono::milliseconds(100));
  ASSERT_EQ(::write(pipe[1], "x", 1), 1);
  ::close(pipe[1]);
  std::vector<int> typed;
  for (int looks = 0; looks < 100 && !keys.poll(buffer, true).ended; ++looks) {
    for (int code : readAll(buffer)) typed.push_back(code);
  }
  EXPECT_EQ(typed, (std::vector<int>{27, 'x'}));
  ::close(pipe[0]);
}

// F12 is the screenshot key where there is a picture, else a function key.
TEST_F(TerminalKeysTest, KeysGoToTheBufferAndTheScreenshotKeyIsAnEvent) {
  for (bool screenshots : {true, false}) {
    TerminalKeys keys(slave, wake[0], wake[1], screenshots);
    ASSERT_TRUE(keys.makeRaw());
    type("a\x1b[24~\x1bx");
    KeyboardBuffer buffer;
    TerminalKeys::Events events = keys.poll(buffer, true);
    EXPECT_EQ(events.screenshots, screenshots ? 1 : 0);
    EXPECT_FALSE(events.ended);
    std::vector<int> expected = {'a', 0, SCANF12, 0, 45};
    if (screenshots) expected = {'a', 0, 45};
    EXPECT_EQ(readAll(buffer), expected);
  }
}

TEST_F(TerminalKeysTest, AWaitEndsForAKeyAndForAWake) {
  // Not speed checks: a wait that missed its cause would run for its full minute.
  TerminalKeys keys(slave, wake[0], wake[1], true);
  ASSERT_TRUE(keys.makeRaw());
  auto start = std::chrono::steady_clock::now();
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    type("k");
  });
  keys.wait(60000);
  typist.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  KeyboardBuffer buffer;
  keys.poll(buffer, true);
  EXPECT_EQ(readAll(buffer), (std::vector<int>{'k'}));

  std::atomic<bool> done{false};
  std::thread waker([&] {
    while (!done) {
      keys.wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  start = std::chrono::steady_clock::now();
  keys.wait(60000);
  done = true;
  waker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The locale's character set decides how the terminal is drawn and whether Alt's 8-bit
// form is taken: only where the locale is not UTF-8 and such a byte is no character.
TEST(Charset, FollowsTheLocale) {
  struct Case {
    const char* locale;
    bool utf8, eightBitAlt;
  } cases[] = {{"C", false, true},           {"POSIX", false, true}, {"C.UTF-8", true, false},
               {"xx_YY.UTF-8", true, false},  // not installed, but named UTF-8
               {"xx_YY.utf8", true, false},  {"xx_YY", false, true}};
  for (const Case& c : cases) {
    platform::Charset charset = platform::charsetOf(c.locale);
    EXPECT_EQ(charset.utf8, c.utf8) << c.locale;
    EXPECT_EQ(charset.eightBitAlt, c.eightBitAlt) << c.locale;
    EXPECT_FALSE(charset.name.empty()) << c.locale;
  }
}

}  // namespace
