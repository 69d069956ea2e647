// The built programs when their output files fail: a full disk, a read-only log, a
// printer that takes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "emulator/zorp.h"
#include "faultkit.h"
#include "harness.h"
#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using namespace std::chrono_literals;

class ZorpFileFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
  }
  std::unique_ptr<Process> start() {
    return std::make_unique<Process>(
        ZORP_PATH, std::vector<std::string>{}, dir.path().string(),
        std::vector<std::string>{"ZORP_VIDEO=none", "ZORP_COM1=" + line.path(),
                                 "ZORP_SCREENSHOT=" + shot()});
  }
  std::string shot() const { return (dir.path() / "shot.png").string(); }
  // The screen of a run that received nothing: the banner alone.
  std::vector<BYTE> bannerOnly() {
    testsupport::ScratchDir scratch;
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("ZORP.DAT", faults::setupAt115200());
    platform::SimMachine sim;
    sim.typeExtended(SCANALTX);
    EXPECT_EQ(sim.run(zorp::ZORPMAIN), 0);
    return sim.frame();
  }

  testsupport::ScratchDir dir;
  faults::Line line;
};

// The first byte's log form can't be written: the stop comes before it is drawn.
TEST_F(ZorpFileFaults, FullDiskStopsWith101BeforeTheByteIsDrawn) {
  fs::create_symlink("/dev/full", "ZORP.LOG");
  auto zorp = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send({'A'});
  EXPECT_EQ(zorp->wait(), 101);
  EXPECT_EQ(zorp->error(), "Error 101: disk write error: ZORP.LOG\n");
  auto screen = e2e::readScreenshot(shot());
  ASSERT_EQ(screen.size(), 64000u) << "a stop in graphics mode leaves the screen";
  EXPECT_EQ(screen, bannerOnly());
}

// A graphics block's header fails after its escape went out: still 101, nothing drawn.
TEST_F(ZorpFileFaults, FullDiskInsideAGraphicsBlock) {
  fs::create_symlink("/dev/full", "ZORP.LOG");
  auto zorp = start();
  ASSERT_TRUE(line.waitUntilOpened());
  line.send({27, 3, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(zorp->wait(), 101);
  EXPECT_NE(zorp->error().find("Error 101"), std::string::npos);
  EXPECT_EQ(e2e::readScreenshot(shot()), bannerOnly());
}

// The same stop with the picture drawn in the terminal: the terminal is given back and
// the console line is shown on its normal screen.
TEST_F(ZorpFileFaults, FullDiskStopRestoresTheTerminal) {
  fs::create_symlink("/dev/full", "ZORP.LOG");
  faults::TerminalProcess zorp(ZORP_PATH, {}, dir.path().string(),
                               {"ZORP_VIDEO=terminal", "ZORP_COM1=" + line.path()});
  ASSERT_TRUE(line.waitUntilOpened());
  line.send({'A'});
  EXPECT_EQ(zorp.wait(), 101);
  std::string out = zorp.output();
  auto left = out.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos) << "the alternate screen was not left";
  EXPECT_GT(out.rfind("\x1b[?25h"), out.rfind("\x1b[?25l")) << "the cursor stays hidden";
  EXPECT_NE(out.find("Error 101: disk write error", left), std::string::npos);
  EXPECT_EQ(zorp.settings().c_lflag, zorp.initialSettings().c_lflag);
  EXPECT_EQ(zorp.settings().c_iflag, zorp.initialSettings().c_iflag);
}

TEST_F(ZorpFileFaults, ReadOnlyLogStopsWith5InTextMode) {
  testsupport::writeFile("ZORP.LOG", std::string("previous run"));
  fs::permissions("ZORP.LOG",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto zorp = start();
  EXPECT_EQ(zorp->wait(), 5);
  EXPECT_EQ(zorp->error(), "Error 5: access denied: cannot rename ZORP.LOG to ZORP.BAK\n");
  EXPECT_FALSE(fs::exists(shot())) << "the stop comes before the graphics screen";
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "previous run");
}

// In a read-only directory the last log can't be kept: the program stops with 5 before
// it empties anything, and says so.
TEST_F(ZorpFileFaults, ReadOnlyDirectoryStopsBeforeTheLogIsEmptied) {
  testsupport::writeFile("ZORP.LOG", std::string("last run\r\n"));
  const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(dir.path(), write, fs::perm_options::remove);
  auto zorp = start();
  int rc = zorp->wait();
  fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(rc, 5);
  EXPECT_EQ(zorp->error(), "Error 5: access denied: cannot rename ZORP.LOG to ZORP.BAK\n");
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "last run\r\n");
  EXPECT_FALSE(fs::exists("ZORP.BAK"));
  EXPECT_FALSE(fs::exists(shot())) << "the stop comes before the graphics screen";
}

// The viewer prints the banner first, so the first printed byte already fails.
TEST(ZorplogFileFaults, PrinterOnAFullDeviceStopsWith101) {
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  testsupport::writeFile("LOG.TXT", std::string("HELLO\r\n"));
  Process zorplog(ZORPLOG_PATH, {"LOG.TXT", "/P/dev/full"}, dir.path().string(),
                  {"ZORP_VIDEO=none"});
  zorplog.closeInput();
  EXPECT_EQ(zorplog.wait(), 101);
  EXPECT_EQ(zorplog.error(), "Error 101: disk write error: /dev/full\n");
  EXPECT_EQ(zorplog.output(), "");
}

}  // namespace
