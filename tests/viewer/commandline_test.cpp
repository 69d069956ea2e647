// The command line, the start-up order and its failures, and the ends of a run.
#include <sys/stat.h>
#include <unistd.h>

#include "viewer_fixture.h"

namespace {

using testsupport::fileExists;
using testsupport::readText;
using testsupport::writeFile;

const std::string kBanner = "ZORPLOG: ZORP Logfile viewer";
const std::string kUsage = " Usage: ZORPLOG logfile [/Pdevice [/24[T | G]]]";

struct CommandLineCase {
  std::vector<std::string> params;
  std::vector<std::string> console;
};

class CommandLineTest : public ViewerTest, public ::testing::WithParamInterface<CommandLineCase> {};

// Each of these ends before anything is opened: no printer file, text mode throughout,
// and the exit code of a command line that is not understood.
TEST_P(CommandLineTest, EndsWithItsReportBeforeOpeningAnything) {
  writeLog("text");
  EXPECT_EQ(run(GetParam().params), zorplog::EXITUSAGE);
  EXPECT_EQ(sim.lastStop, platform::StopKind::Normal);
  EXPECT_EQ(sim.console, GetParam().console);
  EXPECT_TRUE(sim.modes.empty());
  EXPECT_FALSE(fileExists("out.prn"));
}

std::vector<std::string> invalid(const std::string& p) {
  return {"Invalid parameter: " + p, "", kBanner, kUsage};
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CommandLineTest,
    ::testing::Values(CommandLineCase{{}, {kBanner, kUsage}},
                      CommandLineCase{{"LOG.TXT", "/24"}, invalid("/24")},
                      CommandLineCase{{"LOG.TXT", "/"}, invalid("/")},
                      CommandLineCase{{"LOG.TXT", "-Pout.prn"}, invalid("-Pout.prn")},
                      CommandLineCase{{"LOG.TXT", "/Pout.prn", "/25"}, invalid("/25")},
                      CommandLineCase{{"LOG.TXT", "/Pout.prn", "/2"}, invalid("/2")},
                      // With four, only the second is checked, and then the count is wrong.
                      CommandLineCase{{"LOG.TXT", "/Pout.prn", "/24", "x"}, {kBanner, kUsage}},
                      CommandLineCase{{"LOG.TXT", "/Pout.prn", "bad", "x"}, {kBanner, kUsage}},
                      CommandLineCase{{"LOG.TXT", "out.prn", "/24", "x"}, invalid("out.prn")},
                      // The second is checked before the third.
                      CommandLineCase{{"LOG.TXT", "x", "y"}, invalid("x")},
                      // Shown whole, however long.
                      CommandLineCase{{"LOG.TXT", std::string(300, 'x')},
                                      invalid(std::string(300, 'x'))}));

TEST_F(ViewerTest, ReplayOnTheScreenOnlyEndsWithTheExitLines) {
  writeLog("AB");
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
  EXPECT_EQ(row(1), "ZORP Logfile Viewer");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "AB< Finished >");
  ASSERT_EQ(sim.screens.size(), 1u);
  EXPECT_EQ(screenRow(0, 3), "AB< Finished >");
}

TEST_F(ViewerTest, PrinterFileIsCreatedBeforeTheMissingLogIsFound) {
  writeFile("out.prn", std::string("old contents"));
  EXPECT_EQ(run({"MISSING.TXT", "/Pout.prn"}), zorplog::EXITNOLOG);
  EXPECT_EQ(sim.console,
            std::vector<std::string>{"File not found: MISSING.TXT: no such file or directory"});
  EXPECT_TRUE(sim.modes.empty());
  EXPECT_TRUE(fileExists("out.prn"));
  EXPECT_EQ(readText("out.prn"), "");
}

TEST_F(ViewerTest, PrinterFileIsCreatedBeforeTheFontIsLookedFor) {
  writeLog("AB");
  ::unlink("FONT.DAT");
  EXPECT_EQ(run({"LOG.TXT", "/Pout.prn", "/24"}), zorplog::EXITNOFONT);
  EXPECT_EQ(sim.console, (std::vector<std::string>{"Error: FONT.DAT not found",
                                                   "Looked in the current directory"}));
  EXPECT_TRUE(sim.modes.empty());
  EXPECT_EQ(readText("out.prn"), "");
}

// The font found beside the installed programs is refused as a printer like one here.
TEST_F(ViewerTest, PrinterThatIsTheInstalledFontIsRefused) {
  writeLog("AB");
  ::unlink("FONT.DAT");
  ::mkdir("share", 0755);
  writeFile("share/FONT.DAT", font);
  sim.dataDirs = {"share"};
  EXPECT_EQ(run({"LOG.TXT", "/P./share/FONT.DAT"}), zorplog::EXITNOPRINTER);
  EXPECT_EQ(sim.console, std::vector<std::string>{
                             "Error opening print device (it is FONT.DAT): ./share/FONT.DAT"});
  EXPECT_EQ(testsupport::readFile("share/FONT.DAT"), font);
}

// FONT.DAT is only read: a font installed read-only serves.
TEST_F(ViewerTest, ReadOnlyFontIsRead) {
  writeLog("AB");
  ::chmod("FONT.DAT", 0444);
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
}

TEST_F(ViewerTest, ShortFontStopsWith100) {
  writeLog("AB");
  writeFile("FONT.DAT", std::vector<BYTE>(1535, 0xFF));
  EXPECT_EQ(run({"LOG.TXT"}), 100);
  EXPECT_EQ(sim.lastStop, platform::StopKind::Error);
  EXPECT_TRUE(sim.modes.empty());
}

TEST_F(ViewerTest, MissingLogWithoutPrinterIsFileNotFound) {
  EXPECT_EQ(run({"MISSING.TXT"}), zorplog::EXITNOLOG);
  EXPECT_EQ(sim.console,
            std::vector<std::string>{"File not found: MISSING.TXT: no such file or directory"});
  EXPECT_TRUE(sim.modes.empty());
}

TEST_F(ViewerTest, PrinterThatCannotBeOpenedEndsBeforeFontAndLog) {
  writeLog("AB");
  ::unlink("FONT.DAT");  // would be reported if it were looked for
  const std::string tooLong = "/P" + std::string(256, 'x');
  // The system's reason follows the name, where the system refused it.
  const std::pair<std::string, std::string> cases[] = {
      {"/Pno/such/dir/out.prn", ": no such file or directory"},
      {"/P.", ": is a directory"},
      {tooLong, ""}};
  for (const auto& [printer, reason] : cases) {
    sim.console.clear();
    EXPECT_EQ(run({"LOG.TXT", printer}), zorplog::EXITNOPRINTER) << printer;
    EXPECT_EQ(sim.console,
              std::vector<std::string>{"Error opening print device (write protected file?): " +
                                       printer.substr(2) + reason})
        << printer;
    EXPECT_TRUE(sim.modes.empty());
  }
  // The long name is refused, not cut down to one that names some other file.
  EXPECT_FALSE(fileExists(std::string(255, 'x')));
}

TEST_F(ViewerTest, WriteProtectedPrinterFileIsLeftAsItWas) {
  writeLog("AB");
  writeFile("out.prn", std::string("keep"));
  ::chmod("out.prn", 0444);
  EXPECT_EQ(run({"LOG.TXT", "/Pout.prn"}), zorplog::EXITNOPRINTER);
  EXPECT_EQ(sim.console,
            std::vector<std::string>{"Error opening print device (write protected file?): out.prn: "
                                     "permission denied"});
  EXPECT_EQ(readText("out.prn"), "keep");
}

TEST_F(ViewerTest, FullDeviceAsPrinterStopsWith101) {
  writeLog("AB");
  sim.answer(' ');
  EXPECT_EQ(run({"LOG.TXT", "/P/dev/full"}), 101);
  EXPECT_EQ(sim.lastStop, platform::StopKind::Error);
  ASSERT_EQ(sim.console.size(), 1u);
  EXPECT_NE(sim.console[0].find("101"), std::string::npos);
  // A character device gets the banner's first character at once; the stop comes then,
  // on the graphics screen, with no exit lines.
  EXPECT_EQ(sim.modes, std::vector<BYTE>{0x13});
}

TEST_F(ViewerTest, EmptyLogDrawsTheEndCharacterOnce) {
  writeLog("");
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
  EXPECT_EQ(row(3), "\x1a< Finished >");
}

TEST_F(ViewerTest, LogEndsAtItsFirstCtrlZ) {
  writeLog(
      "AB\x1a"
      "CD\r\nEF");
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT"}));
  EXPECT_EQ(row(3), "AB< Finished >");
  EXPECT_EQ(row(4), "");
}

TEST_F(ViewerTest, FinalKeyMayBeExtendedAndItsScanCodeIsDiscarded) {
  writeLog("AB");
  sim.group({F1, 'x'});
  sim.quiet();
  expectCleanEnd(run({"LOG.TXT"}));
  EXPECT_FALSE(sim.keyboard.ready());
}

TEST_F(ViewerTest, RunsAgainFromAFreshStateInTheSameProcess) {
  writeLog(numberedLines(1, 30));
  sim.answer(ALTX);
  EXPECT_EQ(run({"LOG.TXT", "/Pout.prn", "/24"}), 0);
  ASSERT_TRUE(DONE);

  writeLog("A\x1b(Gfx)01FF");
  sim.console.clear();
  sim.modes.clear();
  sim.answer(' ');
  expectCleanEnd(run({"LOG.TXT", "/Pout.prn"}));
  std::vector<BYTE> expected = text("A");
  append(expected, {0x1B, 0x4C, 0x02, 0x00, 0xFF, 0xFF});
  EXPECT_EQ(afterBanner(), expected);
}

}  // namespace
