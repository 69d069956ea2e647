// The built emulator's lines as a user meets them: the line on the command line, the
// line opened afresh by ALT-S, a device that goes away and comes back, a device another
// program holds, and the network lines. Each checks that every byte sent is logged.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "faultkit.h"
#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using faults::Line;
using testsupport::readText;
using namespace std::chrono_literals;

std::vector<BYTE> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A port on loopback that nobody listens on just now.
int freePort(int type) {
  int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A TCP connection to the emulator's listening port, tried until it is there.
int connectTo(int port, std::chrono::milliseconds timeout = 5s) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

// Bytes from `fd` until `count` are there or the time is up.
std::string readSome(int fd, std::size_t count, std::chrono::milliseconds timeout = 5s) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + timeout;
  while (got.size() < count && std::chrono::steady_clock::now() < until) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// The environment entry that preloads the resolver that does not answer. Under
// AddressSanitizer a preloaded library comes before its runtime, which is fine here: the
// programs started from now on are told so through this process's own options.
std::string preloadSlowResolver() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan ? asan : "";
  if (options.find("verify_asan_link_order=0") == std::string::npos) {
    options += std::string(options.empty() ? "" : ":") + "verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  }
  return "LD_PRELOAD=" SLOW_RESOLVER_PATH;
}

class ZorpLines : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  }
  std::unique_ptr<Process> start(const std::vector<std::string>& args,
                                 std::vector<std::string> env = {}) {
    env.push_back("ZORP_VIDEO=none");
    return std::make_unique<Process>(ZORP_PATH, args, dir.path().string(), env);
  }
  static void quit(Process& zorp) {
    zorp.type("\x1bx");
    EXPECT_EQ(zorp.wait(), 0) << zorp.error();
  }
  testsupport::ScratchDir dir;
};

// Help, the version and usage errors come before anything is opened: a log of the last
// run and the setup stay as they are, and no setup file is made.
TEST_F(ZorpLines, CommandLineAnswersBeforeAnythingIsOpened) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {ZORP_PATH, {"--help"}, 0, "Usage: zorp [-b RATE] [--folder DIR | --desktop] [LINE]", ""},
      {ZORP_PATH, {"-h"}, 0, "udp:PORT, udp:ADDRESS:PORT", ""},
      {ZORP_PATH, {"/?"}, 0, "ZORP_COM1", ""},
      {ZORP_PATH, {"--version"}, 0, "zorp ", ""},
      {ZORP_PATH, {"-V"}, 0, "zorp ", ""},
      {ZORP_PATH,
       {"udp:5025", "--help"},
       0,
       "Usage: zorp [-b RATE] [--folder DIR | --desktop] [LINE]",
       ""},
      {ZORP_PATH, {"--bogus", "--version"}, 0, "zorp ", ""},
      {ZORP_PATH, {"--bogus"}, 64, "", "zorp: unknown option: --bogus\n"},
      {ZORP_PATH, {"-x"}, 64, "", "zorp: unknown option: -x\n"},
      {ZORP_PATH, {"udp:5025", "-x"}, 64, "", "zorp: unknown option: -x\n"},
      {ZORP_PATH, {"/dev/ttyUSB0", "/dev/ttyUSB1"}, 64, "", "one LINE at most"},
      {ZORP_PATH, {"udp:70000"}, 64, "", "udp:70000: not a line"},
      {ZORP_PATH, {"tcp:5025"}, 64, "", "tcp:HOST:PORT"},
      {ZORP_PATH, {"-b"}, 64, "", "zorp: -b needs a RATE\n"},
      {ZORP_PATH, {"udp:5025", "--baud", "12345"}, 64, "", "zorp: 12345: not a bit rate"},
      {ZORP_PATH, {"-b", "96OO"}, 64, "", "zorp: 96OO: not a bit rate"},
      {ZORP_PATH, {"-b", "9600", "-b"}, 64, "", "zorp: -b needs a RATE\n"},
      {ZORP_PATH, {"-b", "9600", "--version"}, 0, "zorp ", ""},
      {ZORP_PATH, {"--folder"}, 64, "", "zorp: --folder needs a DIR\n"},
      {ZORP_PATH, {"--folder", ""}, 64, "", "zorp: --folder needs a DIR\n"},
      {ZORP_PATH, {"--folder", "made", "--desktop"}, 64, "", "zorp: one folder at most"},
      {ZORP_PATH, {"--desktop", "--folder", "made"}, 64, "", "zorp: one folder at most"},
      {ZORP_PATH, {"--folder", "made", "--version"}, 0, "zorp ", ""},
      {ZORP_PATH, {"--folder="}, 64, "", "zorp: --folder needs a DIR\n"},
      {ZORP_PATH, {"--folder=made", "--desktop"}, 64, "", "zorp: one folder at most"},
      {ZORP_PATH, {"--desktop", "--bogus"}, 64, "", "zorp: unknown option: --bogus\n"},
      {ZORP_PATH, {"--baud=12345"}, 64, "", "zorp: 12345: not a bit rate"},
      {ZORP_PATH, {"--baud="}, 64, "", "zorp: --baud needs a RATE\n"},
      {ZORP_PATH, {"--baud=9600", "--version"}, 0, "zorp ", ""},
      {ZORP_PATH, {"--bogus=1"}, 64, "", "zorp: unknown option: --bogus=1\n"},
      {ZORP_PATH, {"-b", "9600x", "pty"}, 64, "", "zorp: 9600x: not a bit rate"},
      {ZORPLOG_PATH, {"--help"}, 0, "Usage: zorplog logfile", ""},
      {ZORPLOG_PATH, {"-h"}, 0, "/24T", ""},
      {ZORPLOG_PATH, {"/?"}, 0, "/Pdevice", ""},
      {ZORPLOG_PATH, {"--version"}, 0, "zorplog ", ""},
      {ZORPLOG_PATH, {"LOG.TXT", "/Pout.prn", "-V"}, 0, "zorplog ", ""},
      {ZORPLOG_PATH, {"--hlep"}, 64, "", "zorplog: unknown option: --hlep\n"},
      {ZORPLOG_PATH, {"-x", "/Pout.prn"}, 64, "", "zorplog: unknown option: -x\n"},
      {ZORPLOG_PATH, {"LOG.TXT", "--24"}, 64, "", "zorplog: unknown option: --24\n"},
      {ZORPLOG_PATH, {"-"}, 66, "", "File not found: -"},  // a log named "-", not an option
  };
  // One version for every program: zorp's.
  std::string zorpVersion;
  {
    Process zorp(ZORP_PATH, {"--version"}, dir.path().string(), {"ZORP_VIDEO=none"});
    ASSERT_EQ(zorp.wait(), 0);
    ASSERT_EQ(zorp.output().rfind("zorp ", 0), 0u);
    zorpVersion = zorp.output().substr(5, zorp.output().size() - 6);
  }
  fs::remove("ZORP.DAT");
  fs::remove("FONT.DAT");  // help and the version need no font either
  testsupport::writeFile("ZORP.LOG", bytes("the last run"));
  for (const Case& c : cases) {
    Process program(c.program, c.args, dir.path().string(), {"ZORP_VIDEO=none"});
    EXPECT_EQ(program.wait(), c.code) << c.args[0];
    EXPECT_NE(program.output().find(c.out), std::string::npos)
        << c.args[0] << ": " << program.output();
    EXPECT_NE(program.error().find(c.err), std::string::npos)
        << c.args[0] << ": " << program.error();
    // A usage error: one line, then the way to the help. An answer: on standard output.
    std::string name = fs::path(c.program).filename().string();
    if (c.code == 64) {
      const std::string& err = program.error();
      EXPECT_EQ(err.rfind(name + ": ", 0), 0u) << err;
      EXPECT_EQ(err.substr(err.find('\n') + 1), "Try '" + name + " --help'.\n") << err;
      EXPECT_EQ(program.output(), "") << c.args[0];
    } else if (c.code == 0) {
      EXPECT_EQ(program.error(), "") << c.args[0];
    }
    if (c.out == name + " ") {
      EXPECT_EQ(program.output(), name + " " + zorpVersion + "\n") << c.args[0];
    }
    EXPECT_EQ(readText("ZORP.LOG"), "the last run") << c.args[0];
    EXPECT_FALSE(fs::exists("ZORP.DAT")) << c.args[0];
    EXPECT_FALSE(fs::exists("made")) << c.args[0];  // nor a folder
  }
}

// Started as the menu entry starts it (--desktop), zorp works in ~/zorp, made if
// missing, and names it in the title; the current directory is left alone.
TEST_F(ZorpLines, TheDesktopStartWorksInTheFolderZorpAtHome) {
  fs::create_directory("home");
  const fs::path folder = fs::absolute("home/zorp");
  Line line;
  faults::TerminalProcess zorp(
      ZORP_PATH, {"--desktop", "-b", "115200"}, dir.path().string(),
      {"ZORP_VIDEO=terminal", "ZORP_COM1=" + line.path(), "HOME=" + fs::absolute("home").string()});
  ASSERT_TRUE(zorp.waitForOutput(" - in ~/zorp - ALT-S setup, ALT-X quit\x07")) << zorp.output();
  // A new folder has no ZORP.DAT: the setup screen asks for the port only (COM1), and
  // takes the command line's rate as its answer, stored there.
  zorp.type("1");
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(bytes("desk"));
  ASSERT_TRUE(e2e::waitForSize((folder / "ZORP.LOG").string(), 4)) << zorp.output();
  zorp.type("\x1bx");
  ASSERT_EQ(zorp.wait(), 0) << zorp.output();
  EXPECT_EQ(readText((folder / "ZORP.LOG").string()), "desk");
  EXPECT_EQ(testsupport::readFile((folder / "ZORP.DAT").string()),
            (std::vector<BYTE>{0, 3, 1, 11, 0, 0}));
  // The font is the one beside the program; the current directory's files stay as they were.
  EXPECT_FALSE(fs::exists(folder / "FONT.DAT"));
  EXPECT_FALSE(fs::exists("ZORP.LOG"));
  EXPECT_EQ(testsupport::readFile("ZORP.DAT"), faults::setupAt115200());
}

// Started from the desktop's menu there is no terminal: a stop on a failure is shown in a
// message box, its console lines as they went to standard error. Only for --desktop, only
// without a terminal, and only for a failure: never for a shell's start, an interruption or
// a quit. The test's setting prints what the box would show instead of showing it.
TEST_F(ZorpLines, AFailedStopFromTheDesktopMenuIsShownInAMessageBox) {
  const fs::path home = fs::absolute("home"), folder = home / "zorp";
  fs::create_directories(folder);
  testsupport::writeFile((folder / "ZORP.DAT").string(), faults::setupAt115200());
  Line line;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::function<void()> before, during;  // before the start; once the line is open
    int code;
    bool shown;
  };
  int held = -1;  // the folder's lock, held as another zorp would
  auto holdFolder = [&] {
    held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
  };
  auto linkedLog = [&] { fs::create_symlink("../victim", folder / "ZORP.LOG"); };
  const Case cases[] = {
      {"another zorp in the folder", {"--desktop"}, {}, holdFolder, nullptr, 75, true},
      {"a bad setting", {"--desktop"}, {"ZORP_SENDER_IDLE=abc"}, nullptr, nullptr, 64, true},
      {"a usage error", {"--desktop", "-x"}, {}, nullptr, nullptr, 64, true},
      {"a log it may not write", {"--desktop"}, {}, linkedLog, nullptr, 5, true},
      {"from a shell", {"--folder", folder.string()}, {}, holdFolder, nullptr, 75, false},
      {"an interruption", {"--desktop"}, {}, nullptr, nullptr, 128 + SIGTERM, false},
      {"a quit", {"--desktop"}, {}, nullptr, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    std::vector<std::string> env = {"HOME=" + home.string(), "ZORP_VIDEO=none",
                                    "ZORP_MESSAGE_BOX=print", "ZORP_COM1=" + line.path()};
    env.insert(env.end(), c.env.begin(), c.env.end());
    Process zorp(ZORP_PATH, c.args, dir.path().string(), env);
    if (c.code == 128 + SIGTERM || c.code == 0) {
      ASSERT_TRUE(line.waitUntilOpened()) << zorp.error();
      if (c.code) {
        zorp.signal(SIGTERM);
      } else {
        zorp.type("\x1bx");
      }
    }
    EXPECT_EQ(zorp.wait(), c.code) << zorp.error();
    // What the box shows: the lines the stop wrote, each as it went to standard error.
    std::string err = zorp.error();
    std::size_t box = err.find("zorp: would show: ");
    if (c.shown) {
      ASSERT_NE(box, std::string::npos) << err;
      std::string said = err.substr(0, box);
      ASSERT_FALSE(said.empty());
      said.pop_back();
      for (std::size_t at = 0; (at = said.find('\n', at)) != std::string::npos;)
        said.replace(at, 1, " / ");
      EXPECT_EQ(err.substr(box), "zorp: would show: zorp stopped: " + said + "\n");
    } else {
      EXPECT_EQ(box, std::string::npos) << err;
    }
    if (held >= 0) ::close(std::exchange(held, -1));
    fs::remove(folder / "ZORP.LOG");
  }
  // Standard error a terminal: the person sees the line there.
  holdFolder();
  faults::TerminalProcess zorp(
      ZORP_PATH, {"--desktop"}, dir.path().string(),
      {"HOME=" + home.string(), "ZORP_VIDEO=none", "ZORP_MESSAGE_BOX=print"});
  EXPECT_EQ(zorp.wait(), 75) << zorp.output();
  EXPECT_NE(zorp.output().find("is using this directory"), std::string::npos) << zorp.output();
  EXPECT_EQ(zorp.output().find("would show"), std::string::npos) << zorp.output();
  ::close(held);
}

// --folder DIR from a shell: DIR and its parents are made; a name in the way stops zorp at
// once, with a line naming the folder and the DOS error number, before any file is made.
TEST_F(ZorpLines, AFolderIsMadeOrItsFailureSaid) {
  Line line;
  fs::create_directories("printouts");
  testsupport::writeFile("printouts/ZORP.DAT", faults::setupAt115200());
  auto zorp = start({"--folder", "printouts/../printouts", line.path()});
  ASSERT_TRUE(line.waitUntilOpened()) << zorp->error();
  line.send(bytes("kept"));
  ASSERT_TRUE(e2e::waitForSize("printouts/ZORP.LOG", 4));
  quit(*zorp);
  EXPECT_EQ(readText("printouts/ZORP.LOG"), "kept");
  EXPECT_FALSE(fs::exists("ZORP.LOG"));

  auto deep = start({"--folder", "a/b/c", "-b", "115200", line.path()});
  deep->type("1");  // a new folder: the setup screen asks
  std::this_thread::sleep_for(50ms);
  deep->type("4");
  ASSERT_TRUE(line.waitUntilOpened()) << deep->error();
  quit(*deep);
  EXPECT_TRUE(fs::exists("a/b/c/ZORP.DAT"));

  testsupport::writeFile("plain", bytes("a file"));
  for (const char* inTheWay : {"plain", "plain/sub"}) {
    auto refused = start({"--folder", inTheWay});
    EXPECT_EQ(refused->wait(), 3) << inTheWay;
    EXPECT_EQ(refused->error().rfind(std::string("zorp: cannot work in ") + inTheWay + ": ", 0), 0u)
        << refused->error();
  }
  EXPECT_EQ(readText("plain"), "a file");
}

// A ZORP_SENDER_IDLE that can't be used is refused before anything is opened, as a bad
// ZORP_KEEP is: one line with the value as printable text, and the usage error's code.
TEST_F(ZorpLines, AnUnusableSenderIdleIsRefused) {
  for (std::string idle : {"abc", "-5", "0", "1e9", "86401", "3\033[2J"}) {
    testsupport::writeFile("ZORP.LOG", bytes("the last run"));
    Process zorp(ZORP_PATH, {"udp:5025"}, dir.path().string(),
                 {"ZORP_VIDEO=none", "ZORP_SENDER_IDLE=" + idle});
    EXPECT_EQ(zorp.wait(), 64) << idle;
    std::string shown = idle == "3\033[2J" ? "3\\033[2J" : idle;
    EXPECT_EQ(zorp.error(),
              "Error: ZORP_SENDER_IDLE is not a number of seconds from 1 to 86400: " + shown + "\n")
        << idle;
    EXPECT_EQ(readText("ZORP.LOG"), "the last run") << idle;
  }
}

// Without its wake-up pipe (no descriptor left for it) the program could not be ended by
// a signal: it does not start, and says why.
TEST_F(ZorpLines, NoWakePipeNoStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own, which the limit denies";
#endif
  testsupport::writeFile("ZORP.LOG", bytes("the last run"));
  // Room for the loader and the directory's lock, none for the pipe; nothing else open.
  std::string run = "exec prlimit --nofile=4 '" ZORP_PATH "' udp:5025";
  for (int fd = 3; fd < 10; ++fd) run += " " + std::to_string(fd) + ">&-";
  Process zorp("/bin/sh", {"-c", run}, dir.path().string(), {"ZORP_VIDEO=none"});
  EXPECT_EQ(zorp.wait(), 71);
  EXPECT_EQ(zorp.error(), "zorp: cannot start: Too many open files\n");
  EXPECT_EQ(readText("ZORP.LOG"), "the last run");
}

// The line named on the command line wins over ZORP_COM1.
TEST_F(ZorpLines, LineOnTheCommandLineWinsOverTheVariable) {
  Line line;
  auto zorp = start({line.path()}, {"ZORP_COM1=/nonexistent/line"});
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(bytes("by argument"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 11));
  quit(*zorp);
  EXPECT_EQ(readText("ZORP.LOG"), "by argument");
  EXPECT_EQ(zorp->error().find("nonexistent"), std::string::npos) << zorp->error();
}

// ALT-S opens the line afresh: a line that was not there at start-up is opened once it
// is there, and a link moved to another device is followed.
TEST_F(ZorpLines, SetupOpensTheLineAfresh) {
  auto zorp = start({"./com1"});
  ASSERT_TRUE(zorp->waitForError("COM1: ./com1 is not there; waiting for it"));
  Line first;
  fs::create_symlink(first.path(), "com1");
  zorp->type("\x1bs");
  std::this_thread::sleep_for(300ms);
  zorp->type("14");  // COM1, 9600
  ASSERT_TRUE(faults::waitForSpeed(first.master(), B9600));
  first.send(bytes("first "));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 6));
  Line second;
  fs::remove("com1");
  fs::create_symlink(second.path(), "com1");
  zorp->type("\x1bs");
  std::this_thread::sleep_for(300ms);
  zorp->type("14");
  ASSERT_TRUE(faults::waitForSpeed(second.master(), B9600));
  second.send(bytes("second"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 12));
  quit(*zorp);
  EXPECT_EQ(readText("ZORP.LOG"), "first second");
}

// A line not there at start (a receiver plugged in later, a link made later) is waited
// for as one that vanished: told once, ALT-S still works meanwhile, and when it appears
// it is opened with the settings in force then (9600 from the setup, not the file's
// 115200).
TEST_F(ZorpLines, LineMissingAtStartIsWaitedFor) {
  auto zorp = start({"./receiver"});
  ASSERT_TRUE(zorp->waitForError("COM1: ./receiver is not there; waiting for it")) << zorp->error();
  zorp->type("\x1bs");
  std::this_thread::sleep_for(300ms);
  zorp->type("14");  // COM1, 9600
  std::this_thread::sleep_for(1500ms);
  Line line;
  fs::create_symlink(line.path(), "receiver");
  ASSERT_TRUE(zorp->waitForError("COM1: ./receiver is there now", 5s)) << zorp->error();
  ASSERT_TRUE(faults::waitForSpeed(line.master(), B9600));
  line.send(bytes("late but logged"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 15));
  quit(*zorp);
  EXPECT_EQ(readText("ZORP.LOG"), "late but logged");
  // Told once per set-up of the port, however many looks it took, and never as a failure.
  std::string err = zorp->error();
  EXPECT_EQ(err.find("cannot open"), std::string::npos) << err;
  auto first = err.find("is not there");
  auto second = err.find("is not there", first + 1);
  EXPECT_NE(second, std::string::npos) << err;  // once at start, once after ALT-S
  EXPECT_EQ(err.find("is not there", second + 1), std::string::npos) << err;
}

// A device unplugged (its far side gone, its link removed) is waited for without
// spinning and opened again when it is back; nothing received is lost.
TEST_F(ZorpLines, DeviceThatGoesAwayIsOpenedAgainWhenBack) {
  auto first = std::make_unique<Line>();
  fs::create_symlink(first->path(), "ttyUSB0");
  auto zorp = start({"./ttyUSB0"});
  ASSERT_TRUE(first->waitUntilOpened());
  first->send(bytes("before "));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 7));
  first->hangUp();
  fs::remove("ttyUSB0");
  ASSERT_TRUE(zorp->waitForError("COM1: ./ttyUSB0 is gone"))
      << zorp->error() << readText("ZORP.LOG");
  Line second;
  fs::create_symlink(second.path(), "ttyUSB0");
  ASSERT_TRUE(zorp->waitForError("COM1: ./ttyUSB0 is back", 5s)) << zorp->error();
  ASSERT_TRUE(second.waitUntilOpened());
  second.send(bytes("after"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 12));
  quit(*zorp);
  EXPECT_EQ(readText("ZORP.LOG"), "before after");
  // Said once (however many looks it takes: the port's tests).
  std::string err = zorp->error();
  EXPECT_EQ(err.find("is gone"), err.rfind("is gone")) << err;
}

// A device another program holds (an exclusive lock on it) is not read, and that program
// is named (here the test itself); the port takes it once it is free.
TEST_F(ZorpLines, DeviceInUseIsTakenWhenFree) {
  Line line;
  int holder = ::open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  std::string self = readText("/proc/self/comm");
  self.pop_back();  // its newline
  auto zorp = start({line.path()});
  ASSERT_TRUE(zorp->waitForError("COM1: " + line.path() + " is in use by another program (" + self +
                                 ", process " + std::to_string(::getpid()) + ")\n"))
      << zorp->error();
  ::close(holder);
  ASSERT_TRUE(zorp->waitForError("is back")) << zorp->error();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(bytes("mine now"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 8));
  // And it is ours alone while we have it: not even a shared lock is to be had.
  int late = ::open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_NE(::flock(late, LOCK_SH | LOCK_NB), 0);
  ::close(late);
  quit(*zorp);
  EXPECT_EQ(readText("ZORP.LOG"), "mine now");
}

// The lock on a line is exclusive for every kind that takes one (a shared one would let a
// second emulator on the same pseudo-terminal or FIFO split its bytes), and it goes with
// the program.
TEST_F(ZorpLines, LineLockIsExclusive) {
  Line pty;
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  for (std::string path : {pty.path(), std::string("./fifo")}) {
    auto zorp = start({path});
    if (path == pty.path()) {
      ASSERT_TRUE(pty.waitUntilOpened());
    } else {
      // A FIFO can be opened for writing without waiting only once it has a reader.
      int writer = -1;
      for (int tries = 0; tries < 500 && writer < 0; ++tries) {
        writer = ::open("fifo", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) std::this_thread::sleep_for(10ms);
      }
      ASSERT_GE(writer, 0);
      ::close(writer);
      std::this_thread::sleep_for(100ms);  // opened and locked in one go
    }
    int probe = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(probe, 0) << path;
    EXPECT_NE(::flock(probe, LOCK_SH | LOCK_NB), 0) << path << ": the lock is not exclusive";
    quit(*zorp);
    EXPECT_EQ(::flock(probe, LOCK_SH | LOCK_NB), 0) << path << ": the lock outlived the program";
    ::close(probe);
  }
}

// A pseudo-terminal another program reads (a `cat` left running on it, which takes no
// lock) is in use as a device is: told, and taken once that program is gone; so is one a
// program comes to read later. The test, which holds the line's other side, is the
// sender and does not count.
TEST_F(ZorpLines, PtyReadByAnotherProgramIsInUse) {
  Line line;
  // A `cat` on the line, once it (not the test's copy before the exec) has it open.
  auto startCat = [&] {
    pid_t cat = ::fork();
    if (cat == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::close_range(3, ~0u, 0);  // nothing of the test's own, the line's other side neither
      ::execl("/bin/cat", "cat", line.path().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    auto opened = [&] {
      std::error_code error;
      if (readText("/proc/" + std::to_string(cat) + "/comm") != "cat\n") return false;
      for (const auto& entry :
           fs::directory_iterator("/proc/" + std::to_string(cat) + "/fd", error))
        if (fs::read_symlink(entry.path(), error) == line.path()) return true;
      return false;
    };
    for (int tries = 0; tries < 200 && !opened(); ++tries) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(opened());
    return cat;
  };
  auto inUse = [&](pid_t cat) {
    return "COM1: " + line.path() + " is in use by another program (cat, process " +
           std::to_string(cat) + ")";
  };
  pid_t cat = startCat();
  auto zorp = start({line.path()});
  ASSERT_TRUE(zorp->waitForError(inUse(cat))) << zorp->error();
  ::kill(cat, SIGTERM);
  ::waitpid(cat, nullptr, 0);
  ASSERT_TRUE(zorp->waitForError("is back")) << zorp->error();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send(bytes("all mine"));
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 8));
  // One that comes to read later is found while the line is quiet, and told the same way.
  pid_t late = startCat();
  ASSERT_TRUE(zorp->waitForError(inUse(late), 5s)) << zorp->error();
  ::kill(late, SIGTERM);
  ::waitpid(late, nullptr, 0);
  quit(*zorp);
  EXPECT_EQ(readText("ZORP.LOG"), "all mine");
}

// ALT-X ends the program at once in every state of its line: a name lookup that takes
// for ever, a connection refused and tried again, a line not there, one in use, a
// listening port with nobody connected, datagrams, its own pseudo-terminal. (It takes
// well under 0.5 s; the bound is loose for a loaded machine, far below a lookup's 20.)
TEST_F(ZorpLines, AltXEndsTheProgramAtOnceInEveryStateOfTheLine) {
  Line held;
  int holder = ::open(held.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  struct Case {
    std::string line, state;  // what the console says once it is in that state
  };
  const Case cases[] = {
      {"tcp:printer.slow.test:5025", ""},
      {"tcp:127.0.0.1:" + std::to_string(freePort(SOCK_STREAM)), "trying again every second"},
      {"./absent", "is not there"},
      {held.path(), "in use by another program"},
      {"tcp-listen:" + std::to_string(freePort(SOCK_STREAM)), ""},
      {"udp:" + std::to_string(freePort(SOCK_DGRAM)), ""},
      {"pty", "COM1: /dev/pts/"},
  };
  for (const Case& c : cases) {
    auto zorp = start({c.line}, {preloadSlowResolver()});
    if (c.state.empty()) {
      ASSERT_TRUE(e2e::waitForSize("ZORP.DAT", 1)) << c.line;
      std::this_thread::sleep_for(1s);  // the port is set up, the lookup under way
    } else {
      ASSERT_TRUE(zorp->waitForError(c.state)) << c.line << ": " << zorp->error();
    }
    auto typed = std::chrono::steady_clock::now();
    zorp->type("\x1bx");
    EXPECT_EQ(zorp->wait(), 0) << c.line << ": " << zorp->error();
    EXPECT_LT(std::chrono::steady_clock::now() - typed, 3s) << c.line;
  }
  ::close(holder);
}

// A lookup slower than the retry interval, failing, is tried again after it, not left
// for ever: each failed attempt is followed by the next.
TEST_F(ZorpLines, SlowFailingLookupIsTriedAgain) {
  auto zorp =
      start({"tcp:printer.slow.test:5025"},
            {preloadSlowResolver(), "SLOW_RESOLVER_SECONDS=1.5", "SLOW_RESOLVER_LOG=lookups"});
  ASSERT_TRUE(zorp->waitForError("trying again every second")) << zorp->error();
  auto lookups = [] {
    std::string text = fs::exists("lookups") ? readText("lookups") : "";
    return std::count(text.begin(), text.end(), '\n');
  };
  for (int tries = 0; tries < 100 && lookups() < 3; ++tries) std::this_thread::sleep_for(100ms);
  EXPECT_GE(lookups(), 3);
  quit(*zorp);
}

// Datagrams, as calculator emulators send their printer output: each one's bytes in
// order, and typed keys go back to the last sender. (A long burst: the port's tests.)
TEST_F(ZorpLines, UdpLineTakesDatagramsAndAnswersTheSender) {
  int port = freePort(SOCK_DGRAM);
  auto zorp = start({"udp:" + std::to_string(port)});
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = loopback(port);
  std::string expected;
  // Once the port listens, datagrams sent at once are logged.
  for (int tries = 0; tries < 100 && !fs::exists("ZORP.LOG"); ++tries)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(200ms);
  std::string text;
  for (int i = 0; i < 64; ++i) {
    std::string datagram(64, static_cast<char>('A' + i % 26));
    datagram.back() = '\r';
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    text += datagram;
  }
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", text.size(), 20s)) << fs::file_size("ZORP.LOG");
  zorp->type("k");
  EXPECT_EQ(readSome(fd, 1), "k");
  quit(*zorp);
  EXPECT_EQ(readText("ZORP.LOG"), text);
  ::close(fd);
}

// ALT-X typed while datagrams are still held: what the line took in is logged before
// the program ends, as at an interruption.
TEST_F(ZorpLines, AltXLogsTheDatagramsHeld) {
  testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  int port = freePort(SOCK_DGRAM);
  auto zorp = start({"udp:" + std::to_string(port)});
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = loopback(port);
  ASSERT_TRUE(e2e::waitForSize("ZORP.DAT", 1));
  std::string text;
  for (int tries = 0; tries < 200 && !fs::exists("ZORP.LOG"); ++tries)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);  // the port is set up
  for (int i = 0; i < 200; ++i) {
    std::string datagram(100, static_cast<char>('A' + i % 26));
    datagram += '\r';
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    text += datagram;
  }
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 100));
  quit(*zorp);  // well before the bit rate has carried it all (1.75 s)
  std::string log = readText("ZORP.LOG");
  EXPECT_EQ(log.size(), text.size()) << zorp->error();
  EXPECT_TRUE(log == text);
  ::close(fd);
}

// A flood of 1-byte datagrams after a big one: what came before is delivered whole and
// in order, delivery goes on at the line's rate through the flood, and what is lost (the
// kernel's drops included) is counted, in a console line per episode, not per datagram.
TEST_F(ZorpLines, UdpFloodKeepsWhatCameBeforeAndCountsWhatIsLost) {
  int port = freePort(SOCK_DGRAM);
  auto zorp = start({"udp:" + std::to_string(port)});
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = loopback(port);
  for (int tries = 0; tries < 100 && !fs::exists("ZORP.LOG"); ++tries)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(200ms);
  std::string before;
  for (int i = 0; before.size() < 18000; ++i) before += "line " + std::to_string(i) + " of it\r\n";
  auto sendText = [&](const std::string& text) {
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  sendText(before);
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 100));
  // The flood comes while the emulator is stopped, so the kernel's buffer overflows.
  constexpr std::size_t kFlood = 10000;
  zorp->signal(SIGSTOP);
  for (std::size_t i = 0; i < kFlood; ++i) sendText("x");
  zorp->signal(SIGCONT);
  std::this_thread::sleep_for(300ms);
  sendText("\rEND\r");
  std::string log;
  for (int tries = 0; tries < 600; ++tries) {
    log = readText("ZORP.LOG");
    if (log.size() >= 5 && log.compare(log.size() - 5, 5, "\rEND\r") == 0) break;
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(1500ms);  // an episode of losses is told a second after its last
  quit(*zorp);
  ::close(fd);
  ASSERT_GE(log.size(), before.size() + 5);
  EXPECT_TRUE(log.compare(0, before.size(), before) == 0) << "what came first is not whole";
  std::string flood = log.substr(before.size(), log.size() - before.size() - 5);
  EXPECT_EQ(flood.find_first_not_of('x'), std::string::npos);
  std::string err = zorp->error();
  std::size_t lost = 0, lines = 0;
  for (auto at = err.find("COM1: "); at != std::string::npos; at = err.find("COM1: ", at + 1)) {
    auto end = err.find(" datagrams lost", at);
    if (end == std::string::npos || err.find('\n', at) < end) continue;
    std::string count = err.substr(at + 6, end - at - 6);
    std::erase(count, ',');
    lost += std::stoul(count);
    ++lines;
  }
  EXPECT_EQ(flood.size() + lost, kFlood) << err;
  EXPECT_GT(lost, 0u) << err;
  EXPECT_LE(lines, 5u) << err;
}

// A serial server's raw TCP port: connected to, reconnected when the connection is lost.
TEST_F(ZorpLines, TcpLineConnectsAndReconnects) {
  int port = freePort(SOCK_STREAM);
  int server = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = loopback(port);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  auto zorp = start({"tcp:127.0.0.1:" + std::to_string(port)});
  int conn = ::accept(server, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::write(conn, "one ", 4), 4);
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 4));
  zorp->type("k");
  EXPECT_EQ(readSome(conn, 1), "k");
  ::close(conn);
  ASSERT_TRUE(zorp->waitForError("is gone")) << zorp->error();
  conn = ::accept(server, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  ASSERT_TRUE(zorp->waitForError("is back")) << zorp->error();
  ASSERT_EQ(::write(conn, "two", 3), 3);
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 7));
  quit(*zorp);
  EXPECT_EQ(readText("ZORP.LOG"), "one two");
  ::close(conn);
  ::close(server);
}

// Senders on a listening port are taken in turn: one that connects while another sends,
// or just after it left (its bytes still being paced in), waits in the queue and is
// read after it, nothing refused or lost.
TEST_F(ZorpLines, TcpListenTakesSendersInTurn) {
  int port = freePort(SOCK_STREAM);
  auto zorp = start({"tcp-listen:" + std::to_string(port)});
  auto first = faults::printerStream(20000, 9, true);  // 1.7 s at 115200 baud
  std::string second = "second printout\r\n", third = "third printout\r\n";
  int a = connectTo(port);
  ASSERT_GE(a, 0);
  ASSERT_TRUE(zorp->waitForError("sender 127.0.0.1:"));
  ASSERT_TRUE(writeAll(a, std::string(first.begin(), first.end())));
  int b = connectTo(port);  // while the first is there
  ASSERT_GE(b, 0);
  ASSERT_TRUE(writeAll(b, second));
  ::close(b);
  ::close(a);
  std::this_thread::sleep_for(200ms);
  int c = connectTo(port);  // just after the first left
  ASSERT_GE(c, 0);
  ASSERT_TRUE(writeAll(c, third));
  ::close(c);
  std::string expected = std::string(first.begin(), first.end()) + second + third;
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", expected.size(), 20s)) << fs::file_size("ZORP.LOG");
  quit(*zorp);
  EXPECT_TRUE(readText("ZORP.LOG") == expected);
  EXPECT_EQ(zorp->error().find("refused"), std::string::npos) << zorp->error();
}

}  // namespace

namespace {

// A log that is a FIFO whose reader stalls holds the emulator up, as a terminal nobody
// reads does: its ring fills while the line goes on.
class StalledLog {
 public:
  StalledLog() {
    ::mkfifo("ZORP.LOG", 0600);
    fd_ = ::open("ZORP.LOG", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ::fcntl(fd_, F_SETPIPE_SZ, 4096);
  }
  ~StalledLog() { ::close(fd_); }
  // Reads the log from now on, until `size` bytes or the time is up.
  std::vector<BYTE> readAll(std::size_t size, std::chrono::milliseconds timeout = 30s) {
    std::vector<BYTE> got;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (got.size() < size && std::chrono::steady_clock::now() < until) {
      pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      BYTE buffer[65536];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

 private:
  int fd_ = -1;
};

std::string ptyOf(Process& zorp) {
  if (!zorp.waitForError("COM1: /dev/pts/")) return {};
  std::string err = zorp.error();
  auto at = err.find("/dev/pts/");
  return err.substr(at, err.find('\n', at) - at);
}

// A sender that honours XON/XOFF loses nothing while the emulator is held up: once it
// is halted, the bytes it had already queued wait in the pseudo-terminal.
TEST_F(ZorpLines, XonXoffSenderLosesNothingWhileTheEmulatorIsHeldUp) {
  auto stream = faults::printerStream(30000, 5, true);
  testsupport::writeFile("ZORP.DAT", faults::setupAt115200(2));
  testsupport::writeFile("stream.bin", stream);
  StalledLog log;
  auto zorp = start({}, {"ZORP_COM1=pty"});
  std::string path = ptyOf(*zorp);
  ASSERT_FALSE(path.empty()) << zorp->error();
  Process zorpsend(ZORPSEND_PATH,
                   {"--baud", "115200", "--format", "8N1", "--xonxoff", path, "stream.bin"},
                   dir.path().string(), {});
  std::this_thread::sleep_for(3s);  // halted well within this
  auto got = log.readAll(stream.size());
  EXPECT_EQ(zorpsend.wait(30s), 0) << zorpsend.error();
  EXPECT_EQ(got.size(), stream.size());
  EXPECT_TRUE(got == stream) << "the log differs from what was sent";
  quit(*zorp);
  EXPECT_EQ(zorp->error().find("lost"), std::string::npos) << zorp->error();
}

// A FIFO named as the line has no wire to overrun: read flat out, nothing is lost
// however far ahead the writer is.
TEST_F(ZorpLines, FifoAsTheLineLosesNothingFlatOut) {
  auto stream = faults::printerStream(400000, 7, true);
  ASSERT_EQ(::mkfifo("line", 0600), 0);
  auto zorp = start({"./line"});
  int fd = ::open("line", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(200ms);  // the port is set up
  std::size_t at = 0;
  while (at < stream.size()) {
    ssize_t n = ::write(fd, stream.data() + at, stream.size() - at);
    ASSERT_GT(n, 0);
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", stream.size(), 30s)) << fs::file_size("ZORP.LOG");
  quit(*zorp);
  EXPECT_TRUE(testsupport::readFile("ZORP.LOG") == stream);
}

// A FIFO named as the line and made anew under the same name (`rm line; mkfifo line`) is
// noticed, told, and opened again: what is written into the new one is logged, and no
// writer hangs on a FIFO nobody reads. (A file made anew or rewritten: the port's tests.)
TEST_F(ZorpLines, FifoMadeAnewIsOpenedAgain) {
  ASSERT_EQ(::mkfifo("line", 0600), 0);
  auto zorp = start({"./line"});
  // Written once the port is set up (an open FIFO has its reader), not while it is.
  int fd = ::open("line", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(writeAll(fd, "old "));
  ::close(fd);
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 4));
  fs::remove("line");
  ASSERT_EQ(::mkfifo("line", 0600), 0);
  ASSERT_TRUE(zorp->waitForError("COM1: ./line was made anew; opening it again", 5s))
      << zorp->error();
  ASSERT_TRUE(zorp->waitForError("COM1: ./line is back", 5s)) << zorp->error();
  // Opened without waiting: a FIFO nobody reads refuses it (ENXIO) instead of hanging.
  int writer = ::open("line", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  ASSERT_TRUE(writeAll(writer, "new"));
  ::close(writer);
  ASSERT_TRUE(e2e::waitForSize("ZORP.LOG", 7)) << readText("ZORP.LOG");
  quit(*zorp);
  EXPECT_EQ(readText("ZORP.LOG"), "old new");
}

// Every byte taken off a paced line is in the log when a signal ends the run: the line
// is read only as far as the bit rate has delivered it.
TEST_F(ZorpLines, SignalLosesNothingTakenOffAPacedLine) {
  testsupport::writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 0, 5, 0, 0});  // 2400 8N1
  Line line;
  auto zorp = start({line.path()});
  ASSERT_TRUE(faults::waitForSpeed(line.master(), B2400));
  auto stream = faults::printerStream(5000, 8, true);
  line.send(stream);  // far more than 2400 baud carries in the time below
  std::this_thread::sleep_for(1500ms);
  zorp->signal(SIGTERM);
  EXPECT_EQ(zorp->wait(), 128 + SIGTERM);
  auto unread = line.takeUnread();
  auto log = testsupport::readFile("ZORP.LOG");
  EXPECT_EQ(log.size() + unread.size(), stream.size());
  EXPECT_TRUE(std::equal(log.begin(), log.end(), stream.begin()));
}

}  // namespace
