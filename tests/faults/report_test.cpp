// What the built programs report when they can't start: the exit code a script can
// test, a console line that names the file or parameter (shown whole, its control
// characters escaped), and the user's files left as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "faultkit.h"
#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;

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
  // Runs after SetUp, because the links and the hard link need LOG.TXT and FONT.DAT to be there.
  if (c.prepare) c.prepare();
  // Read before the viewer starts: a printer opened through font.prn would write into this same
  // file, and only a copy taken now reveals that.
  auto font = testsupport::readFile("FONT.DAT");
  Process zorplog(ZORPLOG_PATH, c.args, dir.path().string(), {"ZORP_VIDEO=none"});
  zorplog.closeInput();
  EXPECT_EQ(zorplog.wait(), c.code);
  EXPECT_EQ(zorplog.error(), c.error);
  EXPECT_EQ(zorplog.output(), "");
  EXPECT_EQ(testsupport::readText("LOG.TXT"), kLog);
  EXPECT_EQ(testsupport::readFile("FONT.DAT"), font);
}

// The target is relative to the link's own directory, so link.prn leads to the log beside it.
void linkToLog() { fs::create_symlink("LOG.TXT", "link.prn"); }
// A hard link has no target to resolve: both names are equal entries for one file, so comparing
// paths can't tell that font.prn is the font.
void hardLinkToFont() { fs::create_hard_link("FONT.DAT", "font.prn"); }
// The text goes in first, since the mode set afterwards refuses writing. The case needs an
// ordinary user, as root may open the file regardless.
void readOnlyPrinter() {
  testsupport::writeFile("out.prn", std::string("keep"));
  fs::permissions("out.prn", fs::perms::owner_read);
}

// In ControlCharactersEscaped each control byte turns into a backslash and three octal digits: 1B
// gives \033, 07 gives \007 and 9B gives \233. Its literal is split after \x9b because the 1 that
// follows would otherwise be read as another hex digit. LongParameterWhole passes 303 characters
// and expects all of them back. The lambda makes each name part of the test's name, so names must
// be unique and hold only letters, digits or underscores.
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
  // A directory under this name exists but can't be read as a file, and unlike a permission bit
  // that holds for root as well.
  fs::create_directory("ZORP.DAT");
  Process zorp(ZORP_PATH, {}, dir.path().string(), {"ZORP_VIDEO=none", "ZORP_COM1=/dev/null"});
  EXPECT_EQ(zorp.wait(), 5);
  EXPECT_EQ(zorp.error(),
            "Error 5: access denied: ZORP.DAT\n"
            "Delete ZORP.DAT to set up again: the next start asks.\n");
}

}  // namespace
