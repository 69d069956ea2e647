// Start-up order, the main loop's keys, shutdown and the stops on file errors.
#include <sys/stat.h>
#include <unistd.h>

#include "emulator_fixture.h"

namespace {

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

TEST_F(EmulatorTest, MissingFontEndsAtOnceTouchingNothing) {
  ::unlink("FONT.DAT");
  writeFile("ZORP.LOG", std::string("previous run"));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim.console, std::vector<std::string>{"Error: FONT.DAT not found"});
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "previous run");
  EXPECT_TRUE(sim.modes.empty());
  EXPECT_TRUE(sim.ports.empty());
}

// FONT.DAT is only read: a font installed read-only serves.
TEST_F(EmulatorTest, ReadOnlyFontIsRead) {
  ::chmod("FONT.DAT", 0444);
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim.console, (std::vector<std::string>{"HP82240 Infrared Printer Emulator", ""}));
}

TEST_F(EmulatorTest, ShortFontStopsWith100BeforeTheLog) {
  writeFile("FONT.DAT", std::vector<BYTE>(1535, 0xFF));
  EXPECT_EQ(run(), 100);
  EXPECT_FALSE(fileExists("ZORP.LOG"));
  EXPECT_TRUE(sim.modes.empty());
  ASSERT_EQ(sim.console.size(), 1u);
  EXPECT_NE(sim.console[0].find("100"), std::string::npos);
}

TEST_F(EmulatorTest, UnwritableLogStopsWith5InTextMode) {
  writeFile("ZORP.LOG", std::string("old"));
  ::chmod("ZORP.LOG", 0444);
  EXPECT_EQ(run(), 5);
  EXPECT_TRUE(sim.modes.empty());
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "old");
  EXPECT_FALSE(fileExists("ZORP.BAK"));
}

// The last run's log becomes ZORP.BAK, replacing an older one; an empty log is not kept,
// so the ZORP.BAK of the last run that received something stays.
TEST_F(EmulatorTest, PreviousLogIsKeptAsBak) {
  writeFile("ZORP.BAK", std::string("older run"));
  writeFile("ZORP.LOG", std::string("last run\r\n"));
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.BAK"), "last run\r\n");
  EXPECT_TRUE(log().empty());
}

TEST_F(EmulatorTest, EmptyLogLeavesTheBakAlone) {
  writeFile("ZORP.BAK", std::string("older run"));
  writeFile("ZORP.LOG", std::string());
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.BAK"), "older run");
}

TEST_F(EmulatorTest, BannerThenAltXEndsWithTheExitLines) {
  writeFile("ZORP.LOG", std::string("previous run"));
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim.lastStop, platform::StopKind::Normal);
  EXPECT_EQ(sim.modes, (std::vector<BYTE>{0x13, 0x03}));
  EXPECT_EQ(sim.console, (std::vector<std::string>{"HP82240 Infrared Printer Emulator", ""}));
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(rowShows(1, "HP82240 Infrared Printer Emulation"));
  EXPECT_TRUE(cellShows(1, 2, ' '));
  EXPECT_TRUE(cellShows(2, 2, 0x86));
  EXPECT_TRUE(rowShows(2, " Hit ALT-S for configuration", 3));
  EXPECT_TRUE(cellBlank(1, 3));
  // Nothing but the banner: every pixel below row 2 and right of the texts is dark.
  for (int y = 16; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(x, y), 0) << x << "," << y;
  }
  // The port was opened as configured, and closed at the end.
  EXPECT_EQ(sim.line[0].settings.front().bitRate(), 115200u);
  EXPECT_EQ(sim.pic.mask() & 0x10, 0x10);
}

TEST_F(EmulatorTest, TypedKeysGoOutAndShowNowhere) {
  sim.typeText("ab\r");
  sim.typeExtended(59);  // F1: dropped
  sim.typeExtended(72);  // Up: dropped
  sim.typeKey('z');
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim.line[0].sent, (std::vector<BYTE>{'a', 'b', '\r', 'z'}));
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(cellBlank(1, 4));
}

TEST_F(EmulatorTest, ReceivedBytesAreLoggedAndDrawn) {
  send("HI!");
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "HI!");
  EXPECT_TRUE(rowShows(4, "HI!"));
}

TEST_F(EmulatorTest, InterruptionKeepsTheLog) {
  send("partial");
  EXPECT_EQ(run(), -1);  // the script ran out while the program waited
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "partial");
}

TEST_F(EmulatorTest, FullDiskStopsWith101) {
  ::symlink("/dev/full", "ZORP.LOG");
  send("x");
  altX();
  EXPECT_EQ(run(), 101);
  ASSERT_FALSE(sim.console.empty());
  EXPECT_NE(sim.console.back().find("101"), std::string::npos);
  // Stopped before drawing the byte.
  EXPECT_TRUE(cellBlank(1, 4));
}

}  // namespace
