// The built zorp, driven through a pseudo-terminal and its standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "emulator/zorp.h"
#include "harness.h"
#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "simulatedzorp.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using e2e::SerialPair;
using testsupport::readFile;
using testsupport::writeFile;
using namespace std::chrono_literals;

using e2e::kCom1At115200;

class ZorpEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, dir.path() / "FONT.DAT");
    writeFile("ZORP.DAT", kCom1At115200);
  }
  std::unique_ptr<Process> start(const std::string& comVariable = "ZORP_COM1",
                                 const std::vector<std::string>& args = {},
                                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"ZORP_VIDEO=none", comVariable + "=" + line.path(),
                                    "ZORP_SCREENSHOT=" + shot()};
    env.insert(env.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(ZORP_PATH, args, dir.path().string(), env);
  }
  // One session that receives `text` and ends with ALT-X.
  void session(const std::string& text, const std::vector<std::string>& extra = {}) {
    auto zorp = start("ZORP_COM1", {}, extra);
    ASSERT_TRUE(line.waitUntilOpened());
    line.send(text);
    ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", text.size()));
    zorp->type("\x1bx");
    ASSERT_EQ(zorp->wait(), 0) << zorp->error();
  }
  std::string shot() const { return (dir.path() / "shot.png").string(); }
  // The same run on the simulated machine, in-process: the screen it leaves.
  std::vector<BYTE> simulatedScreen(const std::vector<BYTE>& stream, const std::string& keys = "",
                                    const std::vector<BYTE>& setup = kCom1At115200) {
    return e2e::simulatedZorp(FONT_DAT_PATH, std::string(stream.begin(), stream.end()), keys, setup)
        .frame;
  }

  testsupport::ScratchDir dir;
  SerialPair line;
};

TEST_F(ZorpEndToEnd, BannerKeysOutAndAltX) {
  auto zorp = start();
  zorp->type("a");
  EXPECT_EQ(line.receive(1), "a");  // the key went out of the port
  // ESC with nothing after it for well over its time-out is ESC itself, not ALT with
  // the next key: both go out.
  zorp->type("\x1b");
  std::this_thread::sleep_for(600ms);  // the ESC time is half a second
  zorp->type("x");
  EXPECT_EQ(line.receive(2), "\x1bx");
  zorp->type("\x1b[11~");  // F1: dropped
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0);
  EXPECT_EQ(zorp->error(), "HP82240 Infrared Printer Emulator\n\nZORP.LOG: nothing received\n");
  EXPECT_EQ(line.receive(1, 200ms), "");
  EXPECT_TRUE(fs::exists("ZORP.LOG"));
  EXPECT_EQ(fs::file_size("ZORP.LOG"), 0u);
  std::vector<std::uint32_t> palette;
  auto screen = e2e::readScreenshot(shot(), &palette);
  ASSERT_EQ(screen.size(), 64000u);
  EXPECT_EQ(screen, simulatedScreen({}));
  // The default VGA colours: the 16 of the EGA, a grey ramp, the hues, black at the end.
  ASSERT_EQ(palette.size(), 256u);
  const std::pair<int, std::uint32_t> colours[] = {
      {0, 0x000000},  {1, 0x0000AA},  {2, 0x00AA00},  {4, 0xAA0000},  {6, 0xAA5500},
      {7, 0xAAAAAA},  {9, 0x5555FF},  {12, 0xFF5555}, {15, 0xFFFFFF}, {16, 0x000000},
      {31, 0xFFFFFF}, {32, 0x0000FF}, {36, 0xFF00FF}, {40, 0xFF0000}, {44, 0xFFFF00},
      {48, 0x00FF00}, {52, 0x00FFFF}, {255, 0x000000}};
  for (auto [index, rgb] : colours) EXPECT_EQ(palette[index], rgb) << "colour " << index;
  // The banner's first glyph is lit somewhere in the first cell, in colour 7.
  bool lit = false;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 6; ++x) lit |= screen[x + 320 * y] == 7;
  }
  EXPECT_TRUE(lit);
}

TEST_F(ZorpEndToEnd, StreamIsLoggedAndDrawnAsOnTheSimulatedMachine) {
  std::vector<BYTE> stream;
  for (int i = 0; i < 40; ++i) {
    std::string text = "Line " + std::to_string(i) + ": \x87 \x8D \\ \x1a\r\n";
    stream.insert(stream.end(), text.begin(), text.end());
    if (i % 7 == 0) {
      stream.push_back(0x1B);
      stream.push_back(166);
      for (int k = 0; k < 166; ++k) stream.push_back(static_cast<BYTE>(k * 3));
      stream.push_back('\r');
      stream.push_back('\n');
    }
  }
  auto zorp = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(stream);
  // Every byte is on disk soon after it arrived: the log is written out when idle.
  const std::string expected =
      e2e::simulatedZorp(FONT_DAT_PATH, std::string(stream.begin(), stream.end())).log;
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", expected.size()));
  zorp->type("\x1bx");
  ASSERT_EQ(zorp->wait(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), expected);
  EXPECT_NE(testsupport::readText("ZORP.LOG").find("\\pi \\-> \\ \\032\r\n"), std::string::npos);
  EXPECT_EQ(e2e::readScreenshot(shot()), simulatedScreen(stream));
}

// A speed the setup screen does not offer, from a file written by other means, is the
// one the device is given.
TEST_F(ZorpEndToEnd, StoredSpeedReachesTheDevice) {
  writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 1, 10, 0, 0});  // 57600 baud
  auto zorp = start();
  ASSERT_TRUE(line.waitUntilOpened());
  Process stty("/usr/bin/stty", {"-F", line.path(), "speed"}, dir.path().string(), {});
  EXPECT_EQ(stty.wait(), 0) << stty.error();
  EXPECT_EQ(stty.output(), "57600\n");
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0);
}

// -b RATE (--baud RATE) sets the line's speed for this run, over ZORP.DAT's, and leaves
// the file as it is; ALT-S then chooses another, which is set and stored.
TEST_F(ZorpEndToEnd, BitRateOnTheCommandLineWinsForThisRun) {
  const std::vector<BYTE> stored = {0, 3, 1, 10, 0, 0};  // 57600 baud
  auto speed = [&] {
    Process stty("/usr/bin/stty", {"-F", line.path(), "speed"}, dir.path().string(), {});
    EXPECT_EQ(stty.wait(), 0) << stty.error();
    return stty.output();
  };
  for (const auto& [args, want] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-b", "110"}, "110\n"},
           {{"--baud=300"}, "300\n"},
           {{"--baud", "115200"}, "115200\n"}}) {
    writeFile("ZORP.DAT", stored);
    auto zorp = start("ZORP_COM1", args);
    ASSERT_TRUE(line.waitUntilOpened());
    EXPECT_EQ(speed(), want) << args[0];
    if (args[0] == "--baud") {
      zorp->type("\x1bs");
      zorp->type("14");  // COM1, 9600
      // The port is opened afresh at the speed chosen.
      auto end = std::chrono::steady_clock::now() + 10s;
      std::string now = speed();
      while (now != "9600\n" && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
        now = speed();
      }
      EXPECT_EQ(now, "9600\n");
      zorp->type("\x1bx");
      EXPECT_EQ(zorp->wait(), 0);
      EXPECT_EQ(readFile("ZORP.DAT"), (std::vector<BYTE>{0, 3, 1, 7, 0, 0}));
    } else {
      zorp->type("\x1bx");
      EXPECT_EQ(zorp->wait(), 0);
      EXPECT_EQ(readFile("ZORP.DAT"), stored);
    }
  }
}

// The first run with -b: the setup asks only for the port, and stores the rate given.
TEST_F(ZorpEndToEnd, FirstRunTakesTheBitRateGiven) {
  fs::remove("ZORP.DAT");
  auto zorp = start("ZORP_COM1", {"-b", "2400"});
  zorp->type("1");
  ASSERT_TRUE(line.waitUntilOpened());
  Process stty("/usr/bin/stty", {"-F", line.path(), "speed"}, dir.path().string(), {});
  EXPECT_EQ(stty.wait(), 0) << stty.error();
  EXPECT_EQ(stty.output(), "2400\n");
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0);
  EXPECT_EQ(readFile("ZORP.DAT"), (std::vector<BYTE>{0, 3, 1, 5, 0, 0}));
}

// A pseudo-terminal delivers at once; the emulator hands the bytes on at the line's
// pace, a start bit, 8 data bits and 2 stop bits each. How late they come depends on
// the machine, so only the earliest moment is checked.
TEST_F(ZorpEndToEnd, PseudoTerminalIsPacedAtTheBitRate) {
  writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 1, 5, 0, 0});  // 2400 baud, 8N2
  constexpr std::size_t kBytes = 330;
  const auto lineTime = std::chrono::duration<double>(kBytes * 11 / 2400.0);
  std::string text;
  for (std::size_t i = 0; i < kBytes; ++i) text.push_back(static_cast<char>('a' + i % 26));
  auto zorp = start();
  ASSERT_TRUE(line.waitUntilOpened());
  auto sent = std::chrono::steady_clock::now();
  line.send(text);
  auto earliest =
      sent + std::chrono::duration_cast<std::chrono::steady_clock::duration>(0.95 * lineTime);
  while (std::chrono::steady_clock::now() < earliest) {
    ASSERT_LT(fs::file_size("ZORP.LOG"), kBytes) << "all logged before the line could carry it";
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", kBytes));
  zorp->type("\x1bx");
  ASSERT_EQ(zorp->wait(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), text);
}

// A restart keeps the first run's log as ZORP.BAK, byte for byte, and starts a new one.
TEST_F(ZorpEndToEnd, SecondStartKeepsTheFirstLogAsBak) {
  std::vector<BYTE> stream = {'A', 0x87, 26, '\r', '\n', 0x1B, 3, 0x01, 0x80, 0xFF, '\r', '\n'};
  auto first = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(stream);
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 26));
  first->type("\x1bx");
  ASSERT_EQ(first->wait(), 0);
  auto firstLog = readFile("ZORP.LOG");
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "A\\pi\\032\r\n\x1b(Gfx)030180FF\r\n");
  EXPECT_FALSE(fs::exists("ZORP.BAK"));

  auto second = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(std::string("next"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 4));
  second->type("\x1bx");
  ASSERT_EQ(second->wait(), 0);
  EXPECT_EQ(readFile("ZORP.BAK"), firstLog);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "next");
}

TEST_F(ZorpEndToEnd, FirstRunSetupWithKeys) {
  fs::remove("ZORP.DAT");
  auto zorp = start("ZORP_COM2");
  zorp->type("2");
  std::this_thread::sleep_for(50ms);
  zorp->type("4");
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(std::string("ok"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 2));
  zorp->type("\x1bx");
  ASSERT_EQ(zorp->wait(), 0);
  EXPECT_EQ(readFile("ZORP.DAT"), (std::vector<BYTE>{1, 3, 1, 7, 0, 0}));
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "ok");
  EXPECT_EQ(e2e::readScreenshot(shot()), simulatedScreen({'o', 'k'}, "24", {}));
}

// Without a FONT.DAT here, the one beside the built program serves.
TEST_F(ZorpEndToEnd, TheFontBesideTheProgramServesWhenNoneIsHere) {
  fs::remove("FONT.DAT");
  session("found");
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "found");
}

// Every session is kept: ZORP.BAK the last, older ones moving back to ZORP.BAK.1, ...,
// as many as ZORP_KEEP says; a session that received nothing keeps no file.
TEST_F(ZorpEndToEnd, SessionsAreKeptAsGenerations) {
  for (const char* text : {"one", "two", "three", "four", "five"}) {
    session(text, {"ZORP_KEEP=3"});
  }
  auto empty = start("ZORP_COM1", {}, {"ZORP_KEEP=3"});
  ASSERT_TRUE(line.waitUntilOpened());
  empty->type("\x1bx");
  ASSERT_EQ(empty->wait(), 0);
  session("six", {"ZORP_KEEP=3"});
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "six");
  EXPECT_EQ(testsupport::readText("ZORP.BAK"), "five");
  EXPECT_EQ(testsupport::readText("ZORP.BAK.1"), "four");
  EXPECT_EQ(testsupport::readText("ZORP.BAK.2"), "three");
  EXPECT_FALSE(fs::exists("ZORP.BAK.3"));
}

// One zorp per directory: a second start while the first runs stops at once, naming the
// first, and touches nothing; the first goes on logging, and zorplog still reads the log.
TEST_F(ZorpEndToEnd, ASecondZorpInTheDirectoryStopsAtOnce) {
  writeFile("ZORP.BAK", std::string("older"));
  auto first = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(std::string("first "));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 6));

  SerialPair other;
  Process second(ZORP_PATH, {other.path()}, dir.path().string(), {"ZORP_VIDEO=none"});
  EXPECT_EQ(second.wait(), 75);
  EXPECT_EQ(second.error(), "zorp: another zorp (process " + std::to_string(first->pid()) +
                                ") is using this directory: " + dir.path().string() + "\n");
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "first ");
  EXPECT_EQ(testsupport::readText("ZORP.BAK"), "older");
  EXPECT_FALSE(fs::exists("ZORP.BAK.1"));

  Process viewer(ZORPLOG_PATH, {"ZORP.LOG"}, dir.path().string(), {"ZORP_VIDEO=none"});
  viewer.type("  ");
  EXPECT_EQ(viewer.wait(), 0) << viewer.error();

  line.send(std::string("goes on"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 13));
  first->type("\x1bx");
  ASSERT_EQ(first->wait(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "first goes on");
}

// A pipe for ZORP.LOG is written once something reads it: until then zorp says that it
// waits for a reader, and then every byte goes down the pipe.
TEST_F(ZorpEndToEnd, AFifoLogWaitsForItsReaderAndSaysSo) {
  ASSERT_EQ(::mkfifo("ZORP.LOG", 0644), 0);
  auto zorp = start();
  ASSERT_TRUE(
      zorp->waitForError("ZORP.LOG is a pipe that nothing reads yet: waiting for a reader\n"))
      << zorp->error();
  int reader = ::open("ZORP.LOG", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(std::string("piped"));
  std::string got = e2e::readPipe(reader, 5);
  EXPECT_EQ(got, "piped");
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0);
  ::close(reader);
}

// A zorp killed outright leaves no lock behind: the next start takes the directory and
// keeps the killed session's log.
TEST_F(ZorpEndToEnd, AKilledZorpLeavesTheDirectoryFree) {
  auto first = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(std::string("killed"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 6));
  first->signal(SIGKILL);
  EXPECT_EQ(first->wait(), 128 + SIGKILL);
  // A line of its own: the killed zorp left its settings on the first, where the next
  // one's opening could not be seen.
  SerialPair next;
  Process second(ZORP_PATH, {next.path()}, dir.path().string(), {"ZORP_VIDEO=none"});
  ASSERT_TRUE(next.waitUntilOpened()) << second.error();
  next.send(std::string("next"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.BAK", 6));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 4));
  second.type("\x1bx");
  ASSERT_EQ(second.wait(), 0) << second.error();
  EXPECT_EQ(testsupport::readText("ZORP.BAK"), "killed");
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "next");
}

TEST_F(ZorpEndToEnd, SignalKeepsEveryByteAndTheScreen) {
  auto zorp = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(std::string("kept bytes\r\n"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 12));
  zorp->signal(SIGTERM);
  EXPECT_EQ(zorp->wait(), 128 + SIGTERM);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "kept bytes\r\n");
  EXPECT_EQ(e2e::readScreenshot(shot()).size(), 64000u);
}

TEST_F(ZorpEndToEnd, EndOfKeyboardInputIsAnInterruption) {
  auto zorp = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(std::string("x"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 1));
  zorp->closeInput();
  EXPECT_EQ(zorp->wait(), 130);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "x");
}

// A DISPLAY that no X server serves (a stale variable in ssh or tmux): no invisible
// window; one line says why, nothing is drawn, and the keys come from standard input.
TEST_F(ZorpEndToEnd, ADesktopNobodyServesFallsBackAtOnce) {
  int unserved = 0;
  for (int n = 917; n < 1000 && !unserved; ++n) {
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) unserved = n;
  }
  for (const char* video : {"", "window"}) {
    SCOPED_TRACE(video);
    auto start = std::chrono::steady_clock::now();
    Process zorp(ZORP_PATH, {}, dir.path().string(),
                 {std::string("ZORP_VIDEO=") + video, "DISPLAY=:" + std::to_string(unserved),
                  "ZORP_COM1=" + line.path()});
    ASSERT_TRUE(zorp.waitForError("keys from standard input", 2s)) << zorp.error();
    ASSERT_TRUE(line.waitUntilOpened());
    zorp.type("\x1bx");
    EXPECT_EQ(zorp.wait(2s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    const std::string& error = zorp.error();
    std::string why =
        "ZORP_VIDEO=window: no window can be opened here: no X server answers at DISPLAY=:" +
        std::to_string(unserved);
    EXPECT_NE(error.find(why), std::string::npos) << error;
    EXPECT_NE(error.find("; nothing is shown, keys from standard input\n"), std::string::npos);
    EXPECT_EQ(error.find("ZORP_VIDEO"), error.rfind("ZORP_VIDEO")) << "one line";
    EXPECT_EQ(error.find("rror"), std::string::npos) << "no library's own messages: " << error;
  }
}

}  // namespace

namespace {

// What arrives while the setup screen is up is kept: logged once the choices are made,
// before the port is opened afresh.
TEST_F(ZorpEndToEnd, BytesArrivingDuringSetupAreLogged) {
  auto zorp = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send("ab");
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 2));
  zorp->type("\x1bs");
  std::this_thread::sleep_for(300ms);  // the setup screen waits for its keys
  line.send("kept");
  std::this_thread::sleep_for(300ms);
  zorp->type("14");
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 6));
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "abkept");
  EXPECT_EQ(readFile("ZORP.DAT"), (std::vector<BYTE>{0, 3, 1, 7, 0, 0}));
}

// ALT-S while a graphics block waits for its data: served after the block, and the
// setup keys typed after it answer the setup screen instead of going to the calculator.
TEST_F(ZorpEndToEnd, AltSInsideAGraphicsBlockIsServedAfterIt) {
  auto zorp = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(std::vector<BYTE>{0x1B, 0x03, 0xAA});
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 10));
  zorp->type("\x1bs");
  std::this_thread::sleep_for(100ms);
  zorp->type("14");
  std::this_thread::sleep_for(300ms);
  line.send(std::vector<BYTE>{0xBB, 0xCC});
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 14));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(readFile("ZORP.DAT"), (std::vector<BYTE>{0, 3, 1, 7, 0, 0}));
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0);
  EXPECT_EQ(line.receive(1, 200ms), "") << "the setup keys went out of the port";
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "\x1b(Gfx)03AABBCC");
}

// An install into one prefix, moved to another, run from a directory without FONT.DAT:
// each program finds the font under the prefix it now runs from; with the font gone from
// there too, each says where it looked and ends with 72 (zorppaper with 1).
TEST(Installed, TheProgramsFindTheFontWhereverTheTreeIsMoved) {
  testsupport::ScratchDir dir;
  fs::path base = fs::canonical(dir.path());
  // All of it, as the one component there is: install_manifest.txt, the list of a real
  // install that the uninstall target reads, stays as it is.
  Process install(CMAKE_COMMAND,
                  {"--install", ZORP_BUILD_DIR, "--prefix", "first", "--component", "Unspecified"},
                  base.string(), {});
  ASSERT_EQ(install.wait(60s), 0) << install.output() << install.error();
  fs::rename(base / "first", base / "moved");
  fs::path bin = base / "moved" / "bin";
  fs::path work = base / "work";
  fs::create_directory(work);
  writeFile((work / "ZORP.DAT").string(), kCom1At115200);

  SerialPair line;
  {
    Process zorp((bin / "zorp").string(), {}, work.string(),
                 {"ZORP_VIDEO=none", "ZORP_COM1=" + line.path()});
    ASSERT_TRUE(line.waitUntilOpened()) << zorp.error();
    line.send(std::string("moved\r\n"));
    ASSERT_TRUE(e2e::waitForSize((work / "ZORP.LOG").string(), 7));
    zorp.type("\x1bx");
    ASSERT_EQ(zorp.wait(), 0) << zorp.error();
  }
  Process viewer((bin / "zorplog").string(), {"ZORP.LOG"}, work.string(), {"ZORP_VIDEO=none"});
  viewer.type("  ");
  EXPECT_EQ(viewer.wait(), 0) << viewer.error();
  Process paper((bin / "zorppaper").string(), {"--text", "t.txt", "ZORP.LOG"}, work.string(), {});
  EXPECT_EQ(paper.wait(), 0) << paper.error();
  EXPECT_EQ(testsupport::readText((work / "t.txt").string()), "moved\n");

  // A FONT.DAT here that is no file to read (a directory) is passed over, by the font's
  // reading and by the check that the printer is not the font alike.
  const fs::path installedFont = base / "moved" / "share" / "zorp" / "FONT.DAT";
  const auto fontBytes = readFile(installedFont.string());
  fs::create_directory(work / "FONT.DAT");
  Process overFont((bin / "zorplog").string(), {"ZORP.LOG", "/P" + installedFont.string()},
                   work.string(), {"ZORP_VIDEO=none"});
  overFont.closeInput();
  EXPECT_EQ(overFont.wait(), 73) << overFont.error();
  EXPECT_EQ(readFile(installedFont.string()), fontBytes);
  fs::remove(work / "FONT.DAT");

  fs::remove(base / "moved" / "share" / "zorp" / "FONT.DAT");
  const std::string places =
      "the current directory, " + (base / "moved/share/zorp").string() + ", " + bin.string();
  const std::string notFound = "Error: FONT.DAT not found\nLooked in " + places + "\n";
  Process zorp((bin / "zorp").string(), {}, work.string(),
               {"ZORP_VIDEO=none", "ZORP_COM1=" + line.path()});
  EXPECT_EQ(zorp.wait(), 72);
  EXPECT_EQ(zorp.error(), notFound);
  Process noFontViewer((bin / "zorplog").string(), {"ZORP.LOG"}, work.string(),
                       {"ZORP_VIDEO=none"});
  EXPECT_EQ(noFontViewer.wait(), 72);
  EXPECT_EQ(noFontViewer.error(), notFound);
  Process noFontPaper((bin / "zorppaper").string(), {"--text", "t.txt", "ZORP.LOG"}, work.string(),
                      {});
  EXPECT_EQ(noFontPaper.wait(), 1);
  EXPECT_EQ(noFontPaper.error(), "zorppaper: FONT.DAT: not found; looked in " + places + "\n");
  EXPECT_EQ(testsupport::readText((work / "ZORP.LOG").string()), "moved\r\n");
}

}  // namespace
