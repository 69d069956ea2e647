// DOS file services on POSIX files: error numbers, text reads, buffering.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "platform/filetable.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"

namespace {

using platform::files;

class FilesTest : public ::testing::Test {
 protected:
  testsupport::ScratchDir dir;
  platform::SimMachine sim;
};

TEST_F(FilesTest, OpenFailuresCarryDosNumbers) {
  DOSFILE f;
  EXPECT_EQ(RESETFILE(f, "missing", READACCESS), 2);
  EXPECT_EQ(RESETFILE(f, "nodir/missing", READACCESS), 3);
  EXPECT_EQ(REWRITEFILE(f, "nodir/new"), 3);
  testsupport::writeFile("ro", std::string("x"));
  ::chmod("ro", 0444);
  EXPECT_EQ(RESETFILE(f, "ro", READWRITEACCESS), 5);  // read-only, even for root
  EXPECT_EQ(REWRITEFILE(f, "ro"), 5);
  EXPECT_EQ(RESETFILE(f, "ro", READACCESS), 0);
  CLOSEFILE(f);
  ::mkdir("adir", 0755);
  EXPECT_EQ(RESETFILE(f, "adir", READACCESS), 5);
  EXPECT_EQ(REWRITEFILE(f, "adir"), 5);
}

// What a failed file operation's stop reports: the DOS number and its text.
TEST_F(FilesTest, SystemErrorsStopWithTheirDosNumbers) {
  static const struct {
    int error;
    bool writing;
    int code;
    const char* line;
  } cases[] = {
      {ENOENT, false, 2, "Error 2: file not found"},
      {ENOTDIR, false, 3, "Error 3: path not found"},
      {EMFILE, false, 4, "Error 4: too many open files"},
      {EACCES, true, 5, "Error 5: access denied"},
      {EROFS, true, 5, "Error 5: access denied"},  // a log on a read-only file system
      {ENOSPC, false, 100, "Error 100: disk read error"},
      {ENOSPC, true, 101, "Error 101: disk write error"},
      {ENXIO, true, 152, "Error 152: device not ready"},
      {EIO, true, 160, "Error 160: device write fault"},
      {EIO, false, 161, "Error 161: device read fault"},
  };
  for (const auto& c : cases) {
    static WORD number;
    number = platform::dosError(c.error, c.writing);
    EXPECT_EQ(sim.run([] { RUNERROR(number); }), c.code) << c.line;
    ASSERT_FALSE(sim.console.empty());
    EXPECT_EQ(sim.console.back(), c.line);
  }
}

TEST_F(FilesTest, TextReadEndsAtByte26AndStaysThere) {
  testsupport::writeFile("log", std::string("ab\x1a" "cd"));
  DOSFILE f;
  ASSERT_EQ(RESETFILE(f, "log", READACCESS), 0);
  std::string got;
  for (int i = 0; i < 6; ++i) got += static_cast<char>(READTEXTCHAR(f));
  EXPECT_EQ(got, "ab\x1a\x1a\x1a\x1a");
  CLOSEFILE(f);

  testsupport::writeFile("empty", std::string());
  ASSERT_EQ(RESETFILE(f, "empty", READACCESS), 0);
  EXPECT_EQ(READTEXTCHAR(f), 26);
  EXPECT_EQ(READTEXTCHAR(f), 26);
  CLOSEFILE(f);
}

TEST_F(FilesTest, ShortReadAndFullDeviceStop) {
  testsupport::writeFile("short", std::string("abc"));
  EXPECT_EQ(sim.run([] {
    DOSFILE g;
    RESETFILE(g, "short", READACCESS);
    BYTE b[4];
    BLOCKREAD(g, b, 4);
  }), 100);
  // A character device gets each write at once, so a full one fails at the write.
  EXPECT_EQ(sim.run([] {
    DOSFILE g;
    REWRITEFILE(g, "/dev/full");
    WRITETEXT(g, "x");
  }), 101);
  EXPECT_NE(sim.console.back().find("101"), std::string::npos);
}

TEST_F(FilesTest, DiskWritesAreHeldUntilFlushedOrClosed) {
  DOSFILE f;
  ASSERT_EQ(REWRITEFILE(f, "out"), 0);
  WRITETEXT(f, "held");
  EXPECT_TRUE(files().hasPendingOutput());
  EXPECT_EQ(testsupport::readText("out"), "");
  EXPECT_EQ(files().flushAll(), 0);
  EXPECT_EQ(testsupport::readText("out"), "held");
  std::string big(200000, 'z');
  WRITETEXT(f, big);
  CLOSEFILE(f);
  EXPECT_EQ(testsupport::readText("out").size(), 4 + big.size());
}

TEST_F(FilesTest, InterruptionRemovesOnlyAnEmptyIncompleteFile) {
  DOSFILE f;
  ASSERT_EQ(REWRITEFILE(f, "new.dat"), 0);
  MARKINCOMPLETE("new.dat");
  files().closeAllOnInterruption();
  EXPECT_FALSE(testsupport::fileExists("new.dat"));

  ASSERT_EQ(REWRITEFILE(f, "kept.dat"), 0);
  MARKINCOMPLETE("kept.dat");
  WRITETEXT(f, "123456");
  files().closeAllOnInterruption();
  EXPECT_EQ(testsupport::readText("kept.dat"), "123456");
}

}  // namespace
