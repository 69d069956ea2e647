// Where the built zorp writes its log: only a ZORP.LOG of the working directory's own,
// never a link's target elsewhere, and never one another zorp writes, whatever paths
// lead there; a FIFO or a device named ZORP.LOG is written as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "faultkit.h"
#include "harness.h"
#include "platform/host/holders.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using testsupport::readText;
using testsupport::writeFile;
using namespace std::chrono_literals;

const std::string kOwnOnly = " (only a file of the directory's own is written)";

// zorp runs in here/; the files links lead to lie in elsewhere/, both in the scratch
// directory.
class LogForms : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* d : {"here", "elsewhere"}) {
      fs::create_directory(d);
      fs::copy_file(FONT_DAT_PATH, fs::path(d) / "FONT.DAT");
      writeFile(std::string(d) + "/ZORP.DAT", faults::setupAt115200());
    }
  }
  std::unique_ptr<Process> start(const std::string& in, faults::Line& on,
                                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"ZORP_VIDEO=none", "ZORP_COM1=" + on.path()};
    env.insert(env.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(ZORP_PATH, std::vector<std::string>{},
                                     (dir.path() / in).string(), env);
  }
  // A session in elsewhere/ that has logged "live" and goes on running.
  void startLiveZorp() {
    live = start("elsewhere", liveLine);
    ASSERT_TRUE(liveLine.waitUntilOpened());
    liveLine.send({'l', 'i', 'v', 'e'});
    ASSERT_TRUE(e2e::waitForSize("elsewhere/ZORP.LOG", 4));
  }

  testsupport::ScratchDir dir;
  faults::Line line;
  faults::Line liveLine;
  std::unique_ptr<Process> live;
};

struct RefusedForm {
  const char* name;
  std::function<void(LogForms&)> prepare;  // makes here/ZORP.LOG
  std::vector<std::string> env;
  std::string error;
  const char* target;   // the file the link leads to, relative to the scratch directory
  const char* content;  // what it holds, before and after; nullptr: not there
};

class RefusedLogForm : public LogForms, public ::testing::WithParamInterface<RefusedForm> {};

// zorp stops in text mode with one line naming the log, and touches nothing: the link
// stays, its target is neither created, emptied nor written, nothing is renamed.
TEST_P(RefusedLogForm, StopsNamingItAndTouchesNothing) {
  const RefusedForm& c = GetParam();
  c.prepare(*this);
  if (HasFatalFailure()) return;
  auto before = fs::symlink_status("here/ZORP.LOG").type();
  auto zorp = start("here", line, c.env);
  EXPECT_EQ(zorp->wait(), 5);
  EXPECT_EQ(zorp->error(), c.error + "\n");
  EXPECT_EQ(fs::symlink_status("here/ZORP.LOG").type(), before);
  if (c.content) {
    EXPECT_EQ(readText(c.target), c.content);
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.target)));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status("here/ZORP.BAK")));
  if (live) {
    // The session the link led to goes on with its own log.
    liveLine.send({' ', 'o', 'n'});
    ASSERT_TRUE(e2e::waitForSize("elsewhere/ZORP.LOG", 7));
    live->type("\x1bx");
    EXPECT_EQ(live->wait(), 0);
    EXPECT_EQ(readText("elsewhere/ZORP.LOG"), "live on");
  }
}

void linkTo(const char* target) { fs::create_symlink(target, "here/ZORP.LOG"); }

INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedLogForm,
    ::testing::Values(
        RefusedForm{
            "LinkToALiveLogElsewhere",
            [](LogForms& f) {
              f.startLiveZorp();
              linkTo("../elsewhere/ZORP.LOG");
            },
            {},
            "Error 5: access denied: ZORP.LOG: a symbolic link to ../elsewhere/ZORP.LOG" + kOwnOnly,
            "elsewhere/ZORP.LOG",
            "live"},
        RefusedForm{"DanglingLink",
                    [](LogForms&) { linkTo("../victim"); },
                    {},
                    "Error 5: access denied: ZORP.LOG: a symbolic link to ../victim, which is "
                    "not there" +
                        kOwnOnly,
                    "victim",
                    nullptr},
        RefusedForm{"LinkToAnEmptyFile",
                    [](LogForms&) {
                      writeFile("victim", std::string());
                      linkTo("../victim");
                    },
                    {},
                    "Error 5: access denied: ZORP.LOG: a symbolic link to ../victim" + kOwnOnly,
                    "victim",
                    ""},
        RefusedForm{"LinkToAFileWithNothingKept",
                    [](LogForms&) {
                      writeFile("victim", std::string("precious"));
                      linkTo("../victim");
                    },
                    {"ZORP_KEEP=0"},
                    "Error 5: access denied: ZORP.LOG: a symbolic link to ../victim" + kOwnOnly,
                    "victim",
                    "precious"},
        RefusedForm{"HardLink",
                    [](LogForms&) {
                      writeFile("victim", std::string("precious"));
                      fs::create_hard_link("victim", "here/ZORP.LOG");
                    },
                    {"ZORP_KEEP=0"},
                    "Error 5: access denied: ZORP.LOG: a file with 2 hard links" + kOwnOnly,
                    "victim",
                    "precious"}),
    [](const ::testing::TestParamInfo<RefusedForm>& c) { return std::string(c.param.name); });

// The forms that are written as they are: a device behind a link, and a FIFO whose reader
// gets every byte.
TEST_F(LogForms, ALinkToADeviceIsWrittenAsTheDevice) {
  linkTo("/dev/null");
  auto zorp = start("here", line);
  ASSERT_TRUE(line.waitUntilOpened());
  line.send({'o', 'k'});
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0) << zorp->error();
  EXPECT_EQ(fs::read_symlink("here/ZORP.LOG"), "/dev/null");
}

TEST_F(LogForms, AFifoIsWrittenAsAPipe) {
  ASSERT_EQ(::mkfifo("here/ZORP.LOG", 0644), 0);
  auto zorp = start("here", line);
  int reader = ::open("here/ZORP.LOG", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(line.waitUntilOpened());
  line.send({'p', 'i', 'p', 'e'});
  std::string got = e2e::readPipe(reader, 4);
  EXPECT_EQ(got, "pipe");
  zorp->type("\x1bx");
  EXPECT_EQ(zorp->wait(), 0) << zorp->error();
  ::close(reader);
}

// Two zorps whose ZORP.LOG links lead to one FIFO: the second to open it finds the first's
// lock on it and stops, naming the first; the first goes on.
TEST_F(LogForms, TwoZorpsNeverWriteOneFifo) {
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  fs::create_symlink("../pipe", "here/ZORP.LOG");
  fs::create_symlink("../pipe", "elsewhere/ZORP.LOG");
  int reader = ::open("pipe", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto first = start("here", line);
  ASSERT_TRUE(line.waitUntilOpened());
  auto second = start("elsewhere", liveLine);
  EXPECT_EQ(second->wait(), 75);
  EXPECT_EQ(second->error(), "zorp: ZORP.LOG: another zorp (process " +
                                 std::to_string(first->pid()) + ") is writing it\n");
  first->type("\x1bx");
  EXPECT_EQ(first->wait(), 0) << first->error();
  ::close(reader);
}

// Runs `program` as an unprivileged user when the tests run as root, for whom permission
// bits stop nothing; empty when that can't be done.
std::vector<std::string> asUser(std::vector<std::string> command) {
  if (::geteuid() != 0) return command;
  if (!fs::exists("/usr/bin/setpriv")) return {};
  command.insert(command.begin(),
                 {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all"});
  command.insert(command.begin(), "/usr/bin/setpriv");
  return command;
}

// Waits until process `pid` holds a lock on the file `path` names now.
bool waitForLock(const std::string& path, pid_t pid) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 &&
        platform::holders::flockHolder(st.st_dev, st.st_ino) == pid)
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::unique_ptr<Process> startAs(const std::vector<std::string>& command, const std::string& in,
                                 const std::vector<std::string>& env) {
  return std::make_unique<Process>(
      command[0], std::vector<std::string>(command.begin() + 1, command.end()), in, env);
}

// A directory with write and search permission but no read, and zorp run there as a user
// whom those bits bind (nobody, where the tests run as root).
class UnreadableDirectory : public testing::Test {
 protected:
  void SetUp() override {
    command = asUser({ZORP_PATH});
    if (command.empty()) GTEST_SKIP() << "running as root without setpriv to drop privileges";
    std::vector<std::string> version = command;
    version.push_back("--version");
    if (startAs(version, dir.path().string(), {})->wait() != 0)
      GTEST_SKIP() << "the unprivileged user can't run the built zorp here";
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    writeFile("ZORP.DAT", faults::setupAt115200());
  }
  void TearDown() override { ::chmod(dir.path().c_str(), 0755); }

  // The files made the user's, and the directory's read permission taken away.
  void takeReadAway() {
    if (::geteuid() == 0) {
      for (const char* f : {"FONT.DAT", "ZORP.DAT", "ZORP.LOG"})
        ASSERT_EQ(::chown(f, 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(".", 0333), 0);
  }

  testsupport::ScratchDir dir;
  std::vector<std::string> command;
};

// A directory with write and search permission but no read can't be locked itself: its
// log is, so a second zorp there stops before it renames or empties anything.
TEST_F(UnreadableDirectory, ASecondZorpFindsTheLogLockedAndTouchesNothing) {
  writeFile("ZORP.LOG", std::string("last session"));
  ASSERT_NO_FATAL_FAILURE(takeReadAway());
  std::vector<std::string> env = {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"};
  auto first = startAs(command, dir.path().string(), env);
  ASSERT_TRUE(waitForLock("ZORP.LOG", first->pid())) << first->error();

  auto second = startAs(command, dir.path().string(), env);
  int code = second->wait();
  std::string error = second->error();
  first->type("\x1bx");
  int firstCode = first->wait();
  ::chmod(".", 0755);
  EXPECT_EQ(code, 75);
  EXPECT_EQ(error, "zorp: ZORP.LOG: another zorp (process " + std::to_string(first->pid()) +
                       ") is writing it\n");
  EXPECT_EQ(firstCode, 0) << first->error();
  EXPECT_EQ(readText("ZORP.BAK"), "last session");
  EXPECT_FALSE(fs::exists("ZORP.BAK.1"));
  EXPECT_EQ(readText("ZORP.LOG"), "");
}

// A ZORP.LOG there that is a pipe: a second zorp's look at the log opens no reading end,
// which would let the first, waiting for the pipe's reader, write into a pipe that is
// closed at once.
TEST_F(UnreadableDirectory, ASecondZorpLeavesTheFirstWaitingForItsPipesReader) {
  ASSERT_EQ(::mkfifo("ZORP.LOG", 0644), 0);
  ASSERT_NO_FATAL_FAILURE(takeReadAway());
  const std::string waiting = "ZORP.LOG is a pipe that nothing reads yet: waiting for a reader\n";
  std::vector<std::string> env = {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"};
  auto first = startAs(command, dir.path().string(), env);
  ASSERT_TRUE(first->waitForError(waiting)) << first->error();
  auto second = startAs(command, dir.path().string(), env);
  EXPECT_TRUE(second->waitForError(waiting)) << second->error();
  // The first zorp's open of the pipe still waits: it has no descriptor of it.
  std::error_code error;
  const fs::path log = fs::canonical(dir.path() / "ZORP.LOG", error);
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(first->pid()) + "/fd", error))
    EXPECT_NE(fs::read_symlink(entry.path(), error), log);
  ::kill(first->pid(), SIGKILL);
  ::kill(second->pid(), SIGKILL);
  first->wait();
  second->wait();
  ::chmod(".", 0755);
}

// On a read-only file system the failed create names the system's reason, as every other
// failed open does. The file system is mounted in a namespace of the program's own.
TEST(ReadOnlyFileSystem, TheFailedCreateSaysWhy) {
  testsupport::ScratchDir dir;
  fs::create_directory("ro");
  Process probe("/usr/bin/unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o ro none ro"},
                dir.path().string(), {});
  if (probe.wait() != 0) GTEST_SKIP() << "no mount namespace here: " << probe.error();
  Process zorp("/usr/bin/unshare",
               {"-rm", "sh", "-c",
                std::string("mount -t tmpfs -o ro none ro && cd ro && exec ") + ZORP_PATH},
               dir.path().string(), {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"});
  EXPECT_EQ(zorp.wait(), 5);
  EXPECT_EQ(zorp.error(), "Error 5: access denied: ZORP.LOG: read-only file system\n");
}

}  // namespace
