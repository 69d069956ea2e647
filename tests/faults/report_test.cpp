// What the built programs report when they can't start: the exit code a script can
// test, a console line that names the file or parameter (shown whole, its control
// characters escaped), and the user's files left as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "faultkit.h"
#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using namespace std::chrono_literals;

// Expected on its own when no parameter is given, and after the "Invalid parameter" line and a
// blank line when one is refused.
const std::string kUsage =
    "ZORPLOG: ZORP Logfile viewer\n Usage: ZORPLOG logfile [/Pdevice [/24[T | G]]]\n";
// SetUp writes this text and the checks compare against it again, so a run that truncates or
// rewrites the log shows up as a difference.
const std::string kLog = "HELLO\r\n";

// One way of starting the viewer that must fail, with the exact result expected of it.
struct ViewerFailure {
  const char* name;
  std::vector<std::string> args;
  void (*prepare)();  // files beyond FONT.DAT and LOG.TXT
  // The cases expect 64 for a missing or bad parameter, 66 for a log that isn't there and 73 for a
  // printer that can't be used.
  int code;
  // Compared as a whole, so a shortened message or an extra line fails the case.
  std::string error;
};

class ZorplogFailure : public ::testing::TestWithParam<ViewerFailure> {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("LOG.TXT", kLog);
  }
  // Built with the fixture, before SetUp runs, so the relative names used there already land in
  // it.
  testsupport::ScratchDir dir;
};

TEST_P(ZorplogFailure, ExitsWithItsCodeNamingTheCauseAndTouchesNothing) {
  const ViewerFailure& c = GetParam();
  if (c.prepare) c.prepare();
  auto font = testsupport::readFile("FONT.DAT");
  Process zorplog(ZORPLOG_PATH, c.args, dir.path().string(), {"ZORP_VIDEO=none"});
  zorplog.closeInput();
  EXPECT_EQ(zorplog.wait(), c.code);
  EXPECT_EQ(zorplog.error(), c.error);
  EXPECT_EQ(zorplog.output(), "");
  EXPECT_EQ(testsupport::readText("LOG.TXT"), kLog);
  EXPECT_EQ(testsupport::readFile("FONT.DAT"), font);
  for (const char* session : {"zorp.log", "old/ZORP.Bak.12"}) {
    if (fs::exists(session)) {
      EXPECT_EQ(testsupport::readText(session), kLog) << session;
    }
  }
  EXPECT_FALSE(fs::exists("old/ZORP.LOG"));
}

void linkToLog() { fs::create_symlink("LOG.TXT", "link.prn"); }
// Sessions zorp kept, named as it names them.
void keptSessions() {
  testsupport::writeFile("zorp.log", kLog);
  fs::create_directory("old");
  testsupport::writeFile("old/ZORP.Bak.12", kLog);
}
// Printers that lead, through a chain of links or a link to nothing, to a log's name.
void linksToSessions() {
  keptSessions();
  fs::create_symlink("old/ZORP.Bak.12", "last.prn");
  fs::create_symlink("last.prn", "chain.prn");
  fs::create_symlink("old/ZORP.LOG", "next.prn");
}
void hardLinkToFont() { fs::create_hard_link("FONT.DAT", "font.prn"); }
void readOnlyPrinter() {
  testsupport::writeFile("out.prn", std::string("keep"));
  fs::permissions("out.prn", fs::perms::owner_read);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZorplogFailure,
    ::testing::Values(
        ViewerFailure{"NoParameters", {}, nullptr, 64, kUsage},
        ViewerFailure{"InvalidSecond",
                      {"LOG.TXT", "/24"},
                      nullptr,
                      64,
                      "Invalid parameter: /24\n\n" + kUsage},
        ViewerFailure{"LongParameterWhole",
                      {"LOG.TXT", "/Pout.prn", "/25" + std::string(300, 'x')},
                      nullptr,
                      64,
                      "Invalid parameter: /25" + std::string(300, 'x') + "\n\n" + kUsage},
        ViewerFailure{"ControlCharactersEscaped",
                      {"LOG.TXT",
                       "\x1b[2J\x07\x9b"
                       "1m"},
                      nullptr,
                      64,
                      "Invalid parameter: \\033[2J\\007\\2331m\n\n" + kUsage},
        ViewerFailure{"LogMissing",
                      {"MISSING.LOG"},
                      nullptr,
                      66,
                      "File not found: MISSING.LOG: no such file or directory\n"},
        // A font missing here is found beside the built program: an installed tree
        // without one is tried in tests/e2e (Installed).
        ViewerFailure{"PrinterUnopenable",
                      {"LOG.TXT", "/Pno/dir/out.prn"},
                      nullptr,
                      73,
                      "Error opening print device (write protected file?): no/dir/out.prn: "
                      "no such file or directory\n"},
        ViewerFailure{"PrinterReadOnly",
                      {"LOG.TXT", "/Pout.prn"},
                      readOnlyPrinter,
                      73,
                      "Error opening print device (write protected file?): out.prn: "
                      "permission denied\n"},
        ViewerFailure{"PrinterIsTheLog",
                      {"LOG.TXT", "/PLOG.TXT"},
                      nullptr,
                      73,
                      "Error opening print device (it is the log): LOG.TXT\n"},
        ViewerFailure{"PrinterIsTheLogSpeltOtherwise",
                      {"LOG.TXT", "/P./LOG.TXT"},
                      nullptr,
                      73,
                      "Error opening print device (it is the log): ./LOG.TXT\n"},
        ViewerFailure{"PrinterLinksToTheLog",
                      {"LOG.TXT", "/Plink.prn"},
                      linkToLog,
                      73,
                      "Error opening print device (it is the log): link.prn\n"},
        ViewerFailure{"PrinterNamedAsTheLog",
                      {"LOG.TXT", "/Pzorp.log"},
                      keptSessions,
                      73,
                      "Error opening print device (named as zorp's logs are): zorp.log\n"},
        ViewerFailure{"PrinterNamedAsAKeptSession",
                      {"LOG.TXT", "/Pold/ZORP.Bak.12"},
                      keptSessions,
                      73,
                      "Error opening print device (named as zorp's logs are): old/ZORP.Bak.12\n"},
        ViewerFailure{"PrinterLinksToAKeptSession",
                      {"LOG.TXT", "/Pchain.prn"},
                      linksToSessions,
                      73,
                      "Error opening print device (a link to a file named as zorp's logs are): "
                      "chain.prn\n"},
        ViewerFailure{"PrinterLinksToALogYetToBe",
                      {"LOG.TXT", "/Pnext.prn"},
                      linksToSessions,
                      73,
                      "Error opening print device (a link to a file named as zorp's logs are): "
                      "next.prn\n"},
        ViewerFailure{"PrinterIsTheFont",
                      {"LOG.TXT", "/PFONT.DAT"},
                      nullptr,
                      73,
                      "Error opening print device (it is FONT.DAT): FONT.DAT\n"},
        ViewerFailure{"PrinterIsALinkOfTheFont",
                      {"LOG.TXT", "/Pfont.prn"},
                      hardLinkToFont,
                      73,
                      "Error opening print device (it is FONT.DAT): font.prn\n"}),
    [](const ::testing::TestParamInfo<ViewerFailure>& c) { return std::string(c.param.name); });

// FONT.DAT is only read: both programs start with a font they may not write.
TEST(ReadOnlyFont, BothProgramsStart) {
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  // Replaces the whole mode, leaving 0444: no one keeps write permission.
  fs::permissions("FONT.DAT",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  testsupport::writeFile("LOG.TXT", kLog);
  Process zorplog(ZORPLOG_PATH, {"LOG.TXT", "/Pout.prn"}, dir.path().string(), {"ZORP_VIDEO=none"});
  zorplog.type(" ");
  EXPECT_EQ(zorplog.wait(), 0);
  // The banner alone, with no complaint about the font. The failures above expect their message
  // without it, so they must stop before it is printed.
  EXPECT_EQ(zorplog.error(), "ZORP Logfile Viewer\n\n");

  // With a setup in place zorp has nothing to ask at the start, and the ALT-X typed below reaches
  // the running emulator.
  testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  // As the line, /dev/null opens at once and delivers no bytes.
  Process zorp(ZORP_PATH, {}, dir.path().string(), {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"});
  zorp.type("\x1bx");
  EXPECT_EQ(zorp.wait(), 0);
  // Searched for, not compared whole, because zorp writes other lines to this stream too, such as
  // the one naming its COM1 pseudo-terminal.
  EXPECT_NE(zorp.error().find("HP82240 Infrared Printer Emulator"), std::string::npos)
      << zorp.error();
}

// A stop on a file error names the file, with the detail of a short read.
TEST(ZorpFileError, ShortSetupFileIsNamed) {
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once. Two bytes of the six are written.
  testsupport::writeFile("ZORP.DAT", std::string("\x00\x03", 2));
  Process zorp(ZORP_PATH, {}, dir.path().string(), {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"});
  // The exit code is the number in the message: 100 here, 5 in the next test.
  EXPECT_EQ(zorp.wait(), 100);
  EXPECT_EQ(zorp.error(),
            "Error 100: disk read error: ZORP.DAT is shorter than 6 bytes\n"
            "Delete ZORP.DAT to set up again: the next start asks.\n");
}

// A ZORP.DAT that can't be read says the same; a missing one is simply made.
TEST(ZorpFileError, UnreadableSetupFileSaysHowToSetUpAgain) {
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  fs::create_directory("ZORP.DAT");
  Process zorp(ZORP_PATH, {}, dir.path().string(), {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"});
  EXPECT_EQ(zorp.wait(), 5);
  EXPECT_EQ(zorp.error(),
            "Error 5: access denied: ZORP.DAT: is a directory\n"
            "Delete ZORP.DAT to set up again: the next start asks.\n");
}

// Every console line that shows a name or a value shows its control characters escaped,
// in every program: the usage errors, the setting zorp can't use, a log's link, the files
// zorplog can't open, zorpsend's lines.
struct EscapedLine {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  void (*prepare)();
  int code;
  std::string error;
};

class ConsoleLine : public ::testing::TestWithParam<EscapedLine> {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("LOG.TXT", kLog);
    testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  }
  testsupport::ScratchDir dir;
};

TEST_P(ConsoleLine, ShowsControlCharactersEscaped) {
  const EscapedLine& c = GetParam();
  if (c.prepare) c.prepare();
  std::vector<std::string> env = {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"};
  env.insert(env.end(), c.env.begin(), c.env.end());
  Process program(c.program, c.args, dir.path().string(), env);
  program.closeInput();
  EXPECT_EQ(program.wait(), c.code);
  EXPECT_EQ(program.error(), c.error);
}

const std::string kEsc = "\x1b[2J";  // what each line is given: ESC [ 2 J
const std::string kShown = "\\033[2J";

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, ConsoleLine,
    ::testing::Values(
        EscapedLine{"ZorpLineForm",
                    ZORP_PATH,
                    {"tcp:h\x1b]2;X\x07:1"},
                    {},
                    nullptr,
                    64,
                    "zorp: tcp:h\\033]2;X\\007:1: not a line (tcp:HOST:PORT, PORT 1 to 65535)\n"
                    "Try 'zorp --help'.\n"},
        EscapedLine{"ZorpUnknownOption",
                    ZORP_PATH,
                    {"-" + kEsc},
                    {},
                    nullptr,
                    64,
                    "zorp: unknown option: -" + kShown + "\nTry 'zorp --help'.\n"},
        EscapedLine{"ZorpBitRate",
                    ZORP_PATH,
                    {"-b", kEsc},
                    {},
                    nullptr,
                    64,
                    "zorp: " + kShown +
                        ": not a bit rate (110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, "
                        "38400, 57600 or 115200)\nTry 'zorp --help'.\n"},
        EscapedLine{"ZorpKeep",
                    ZORP_PATH,
                    {},
                    {"ZORP_KEEP=" + kEsc},
                    nullptr,
                    64,
                    "Error: ZORP_KEEP is not a number from 0 to 999: " + kShown + "\n"},
        EscapedLine{"ZorpLogLink",
                    ZORP_PATH,
                    {},
                    {},
                    [] { fs::create_symlink(kEsc, "ZORP.LOG"); },
                    5,
                    "Error 5: access denied: ZORP.LOG: a symbolic link to " + kShown +
                        ", which is not there (only a file of the directory's own is "
                        "written)\n"},
        EscapedLine{"ZorplogUnknownOption",
                    ZORPLOG_PATH,
                    {"--" + kEsc},
                    {},
                    nullptr,
                    64,
                    "zorplog: unknown option: --" + kShown + "\nTry 'zorplog --help'.\n"},
        EscapedLine{"ZorplogLog",
                    ZORPLOG_PATH,
                    {kEsc + ".LOG"},
                    {},
                    nullptr,
                    66,
                    "File not found: " + kShown + ".LOG: no such file or directory\n"},
        EscapedLine{"ZorplogPrinter",
                    ZORPLOG_PATH,
                    {"LOG.TXT", "/P" + kEsc + "/out.prn"},
                    {},
                    nullptr,
                    73,
                    "Error opening print device (write protected file?): " + kShown +
                        "/out.prn: no such file or directory\n"},
        EscapedLine{"ZorpsendUsage",
                    ZORPSEND_PATH,
                    {"--baud", kEsc, "x", "y"},
                    {},
                    nullptr,
                    64,
                    "zorpsend: bad bit rate: " + kShown + "\nTry 'zorpsend --help'.\n"},
        EscapedLine{"ZorpsendDevice",
                    ZORPSEND_PATH,
                    {kEsc, "LOG.TXT"},
                    {},
                    nullptr,
                    1,
                    "zorpsend: cannot open " + kShown + ": No such file or directory\n"}),
    [](const ::testing::TestParamInfo<EscapedLine>& c) { return std::string(c.param.name); });

// What holds the directory is named by its command name, whoever it is (here a sleep
// that flock(1) locked it for, as another user might), and the directory's name is shown
// escaped.
TEST(DirectoryLock, TheHolderIsNamedAndTheDirectoryShownEscaped) {
  testsupport::ScratchDir scratch;
  if (!fs::exists("/usr/bin/flock")) GTEST_SKIP() << "no flock(1) here";
  const std::string name = "d\x1b]2;X\x07";
  fs::create_directory(name);
  fs::copy_file(FONT_DAT_PATH, fs::path(name) / "FONT.DAT");
  Process holder("/usr/bin/flock", {"-F", "-x", name, "sleep", "60"}, scratch.path().string(), {});
  // Held once a lock of ours can't be had.
  int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto end = std::chrono::steady_clock::now() + 10s;
  while (::flock(fd, LOCK_EX | LOCK_NB) == 0 && std::chrono::steady_clock::now() < end) {
    ::flock(fd, LOCK_UN);
    std::this_thread::sleep_for(5ms);
  }
  ::close(fd);
  Process zorp(ZORP_PATH, {}, (scratch.path() / name).string(),
               {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"});
  EXPECT_EQ(zorp.wait(), 75);
  EXPECT_EQ(zorp.error(), "zorp: sleep (process " + std::to_string(holder.pid()) +
                              ") is using this directory: " + scratch.path().string() +
                              "/d\\033]2;X\\007\n");
  EXPECT_FALSE(fs::exists(fs::path(name) / "ZORP.LOG"));
  holder.signal(SIGTERM);
  holder.wait();
}

}  // namespace
