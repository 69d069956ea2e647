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
  ::mkdir("share", 0755);
  sim.dataDirs = {"share", "bin"};
  writeFile("ZORP.LOG", std::string("previous run"));
  EXPECT_EQ(run(), zorp::EXITNOFONT);
  EXPECT_EQ(sim.console, (std::vector<std::string>{"Error: FONT.DAT not found",
                                                   "Looked in the current directory, share, bin"}));
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "previous run");
  EXPECT_TRUE(sim.modes.empty());
  EXPECT_TRUE(sim.ports.empty());
}

// FONT.DAT here first, then in the data directories in their order.
TEST_F(EmulatorTest, FontIsLookedForHereThenInTheDataDirectories) {
  ::mkdir("share", 0755);
  ::mkdir("bin", 0755);
  sim.dataDirs = {"share", "bin"};
  writeFile("bin/FONT.DAT", std::vector<BYTE>(1536, 0xFF));
  writeFile("share/FONT.DAT", std::vector<BYTE>(1535, 0xFF));  // short: stops if read
  altX();
  EXPECT_EQ(run(), 0) << "the font here wins";
  ::unlink("FONT.DAT");
  sim.typeExtended(SCANALTX);
  EXPECT_EQ(run(), 100) << "the first data directory comes next";
  ::unlink("share/FONT.DAT");
  sim.console.clear();
  sim.typeExtended(SCANALTX);
  EXPECT_EQ(run(), 0) << "then the second";
  EXPECT_EQ(common::FONTDATA[0][0], 0xFF);
}

// FONT.DAT is only read: a font installed read-only serves.
TEST_F(EmulatorTest, ReadOnlyFontIsRead) {
  ::chmod("FONT.DAT", 0444);
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim.console, (std::vector<std::string>{"HP82240 Infrared Printer Emulator", "",
                                                   "ZORP.LOG: nothing received"}));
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

// The names of the sessions kept, the latest first.
std::vector<std::string> generations(int count) {
  std::vector<std::string> names = {"ZORP.LOG", "ZORP.BAK"};
  for (int n = 1; static_cast<int>(names.size()) < count; ++n) {
    names.push_back("ZORP.BAK." + std::to_string(n));
  }
  return names;
}

class KeptSessions : public EmulatorTest {
 protected:
  void TearDown() override { ::unsetenv("ZORP_KEEP"); }
  // Session n's log, under the name it has now.
  void writeSessions(int count) {
    auto names = generations(count);
    for (int n = 0; n < count; ++n) writeFile(names[n], "session " + std::to_string(n));
  }
};

// By default nine earlier sessions are kept: each moves one place back, the oldest
// kept (ZORP.BAK.8) is replaced, and nothing older is made.
TEST_F(KeptSessions, NineByDefault) {
  writeSessions(10);
  altX();
  EXPECT_EQ(run(), 0);
  auto names = generations(11);
  EXPECT_TRUE(log().empty());
  for (int n = 1; n <= 9; ++n) {
    EXPECT_EQ(testsupport::readText(names[n]), "session " + std::to_string(n - 1)) << names[n];
  }
  EXPECT_FALSE(fileExists(names[10]));
}

TEST_F(KeptSessions, ZorpKeepSetsHowMany) {
  const struct {
    const char* keep;
    int kept;
  } cases[] = {{"1", 1}, {"3", 3}, {"12", 12}, {"0", 0}, {"100", 100}, {"999", 999}};
  for (const auto& c : cases) {
    for (const auto& name : generations(14)) ::unlink(name.c_str());
    writeSessions(2);
    ::setenv("ZORP_KEEP", c.keep, 1);
    altX();
    EXPECT_EQ(run(), 0) << c.keep;
    // Session 0 was the log, session 1 ZORP.BAK.
    auto names = generations(14);
    if (c.kept >= 1) {
      EXPECT_EQ(testsupport::readText("ZORP.BAK"), "session 0") << c.keep;
    } else {
      EXPECT_EQ(testsupport::readText("ZORP.BAK"), "session 1") << c.keep;
    }
    EXPECT_EQ(fileExists("ZORP.BAK.1"), c.kept >= 2) << c.keep;
    if (c.kept >= 2) {
      EXPECT_EQ(testsupport::readText("ZORP.BAK.1"), "session 1") << c.keep;
    }
    EXPECT_TRUE(log().empty()) << c.keep;
  }
}

TEST_F(KeptSessions, AnUnusableZorpKeepStopsBeforeAnythingMoves) {
  ::setenv("ZORP_KEEP", "x", 1);
  EXPECT_EQ(run(), zorp::EXITUSAGE) << "with no log to keep too";
  for (const char* keep : {"x", "-1", "1000", "9 "}) {
    writeSessions(2);
    ::setenv("ZORP_KEEP", keep, 1);
    sim.console.clear();
    EXPECT_EQ(run(), zorp::EXITUSAGE) << keep;
    EXPECT_EQ(sim.console,
              std::vector<std::string>{
                  std::string("Error: ZORP_KEEP is not a number from 0 to 999: ") + keep});
    EXPECT_EQ(testsupport::readText("ZORP.LOG"), "session 0");
    EXPECT_FALSE(fileExists("ZORP.BAK.1"));
  }
}

// Kept sessions that are links (made by hand, or planted in a shared directory) are moved
// as links: the files they lead to are never written, emptied or replaced.
TEST_F(KeptSessions, LinksAreMovedNeverWrittenThrough) {
  writeSessions(1);
  writeFile("outside", std::string("not a session"));
  ::symlink("outside", "ZORP.BAK");
  ::symlink("outside", "ZORP.BAK.1");
  ::setenv("ZORP_KEEP", "3", 1);
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.BAK"), "session 0");
  char target[16] = {};
  EXPECT_GT(::readlink("ZORP.BAK.1", target, sizeof target - 1), 0) << "ZORP.BAK moved back";
  EXPECT_GT(::readlink("ZORP.BAK.2", target, sizeof target - 1), 0) << "ZORP.BAK.1 moved back";
  EXPECT_EQ(testsupport::readText("outside"), "not a session");
}

// A session that can't be moved back stops the program before the log is emptied, and
// the error names the file that stayed and where it was to go.
TEST_F(KeptSessions, ARenameThatFailsNamesTheFileAndEmptiesNothing) {
  writeSessions(3);
  ::chmod("ZORP.BAK.1", 0444);
  EXPECT_EQ(run(), 5);
  EXPECT_EQ(sim.console, std::vector<std::string>{
                             "Error 5: access denied: cannot rename ZORP.BAK.1 to ZORP.BAK.2"});
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "session 0");
  EXPECT_EQ(testsupport::readText("ZORP.BAK"), "session 1");
  EXPECT_TRUE(sim.modes.empty());
  ::chmod("ZORP.BAK.1", 0644);

  // A directory in the way of the log.
  ::unlink("ZORP.BAK");
  ::mkdir("ZORP.BAK", 0755);
  ::setenv("ZORP_KEEP", "1", 1);
  sim.console.clear();
  EXPECT_EQ(run(), 5);
  EXPECT_EQ(sim.console, std::vector<std::string>{
                             "Error 5: access denied: cannot rename ZORP.LOG to ZORP.BAK: is a "
                             "directory"});
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "session 0");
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
  EXPECT_EQ(sim.console, (std::vector<std::string>{
                             "HP82240 Infrared Printer Emulator", "",
                             "ZORP.LOG: nothing received; the previous session is ZORP.BAK"}));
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

// The session's last line: how much ZORP.LOG holds, and where the last session went.
TEST_F(KeptSessions, TheEndSaysWhichFileHoldsTheSession) {
  struct Case {
    const char* name;
    const char* lastLog;  // null: none
    const char* keep;     // null: the default
    std::size_t letters;  // received: so many letters, then `received`
    const char* received;
    bool altX;
    const char* line;
  } cases[] = {
      {"first", nullptr, nullptr, 0, "HI!", true, "ZORP.LOG: 3 bytes"},
      {"one byte", "x", nullptr, 0, "A", true,
       "ZORP.LOG: 1 byte; the previous session is ZORP.BAK"},
      {"the log's bytes", "x", nullptr, 2770, "\x85", true,
       "ZORP.LOG: 2,773 bytes; the previous session is ZORP.BAK"},
      {"an empty last log", "", nullptr, 0, "", true, "ZORP.LOG: nothing received"},
      {"none kept", "x", "0", 0, "", true,
       "ZORP.LOG: nothing received; the previous session was not kept (ZORP_KEEP=0)"},
      {"interrupted", nullptr, nullptr, 0, "partial", false, "ZORP.LOG: 7 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : generations(3)) ::unlink(name.c_str());
    if (c.lastLog) writeFile("ZORP.LOG", std::string(c.lastLog));
    if (c.keep) ::setenv("ZORP_KEEP", c.keep, 1);
    sim.console.clear();
    send(std::string(c.letters, 'a') + c.received);
    if (c.altX) altX();
    EXPECT_EQ(run(), c.altX ? 0 : -1);
    ::unsetenv("ZORP_KEEP");
    ASSERT_FALSE(sim.console.empty());
    EXPECT_EQ(sim.console.back(), c.line);
    if (c.letters > 0) {
      EXPECT_EQ(log().size(), 2773u) << "the file's size";
    }
  }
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

// Bytes that come into the ring while ALT-X is read, after the program last found it
// empty, are logged before the log closes; a graphics block they end inside is kept as
// far as it came, and nothing more is waited for.
TEST_F(EmulatorTest, BytesReceivedAsAltXIsReadAreLogged) {
  send("first ");
  sim.perform([this] {
    const std::string late = "late\x1b\x05\x01\x02";
    for (char c : late) sim.injectNow(0, static_cast<BYTE>(c));
    sim.keyboard.pushExtended(SCANALTX);  // at once, as the program looks for a key
  });
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "first late\x1b(Gfx)050102");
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
