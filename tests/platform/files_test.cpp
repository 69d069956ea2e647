// DOS file services on POSIX files: error numbers, text reads, buffering.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/dos.h"
#include "platform/filetable.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"

namespace {

using platform::files;

// GoogleTest builds a new fixture for each test, so no test sees another's files or console lines.
// Members are destroyed in reverse order: the machine goes first, the scratch directory after it.
class FilesTest : public ::testing::Test {
 protected:
  testsupport::ScratchDir dir;
  platform::SimMachine sim;
};

TEST_F(FilesTest, OpenFailuresCarryDosNumbers) {
  DOSFILE f;
  // 2 means only the last name is missing, 3 that a directory on the way is. POSIX open() reports
  // ENOENT for both, so errno alone can't tell them apart.
  EXPECT_EQ(RESETFILE(f, "missing", READACCESS), 2);
  EXPECT_EQ(RESETFILE(f, "nodir/missing", READACCESS), 3);
  EXPECT_EQ(REWRITEFILE(f, "nodir/new"), 3);
  testsupport::writeFile("ro", std::string("x"));
  ::chmod("ro", 0444);
  EXPECT_EQ(RESETFILE(f, "ro", READWRITEACCESS), 5);  // read-only, even for root
  EXPECT_EQ(REWRITEFILE(f, "ro"), 5);
  // The same file opens once only reading is asked, so the 5 above depends on the access wanted.
  EXPECT_EQ(RESETFILE(f, "ro", READACCESS), 0);
  CLOSEFILE(f);
  ::mkdir("adir", 0755);
  // On POSIX a directory can be opened read-only without error, so this 5 can't come from a failed
  // open() alone.
  EXPECT_EQ(RESETFILE(f, "adir", READACCESS), 5);
  EXPECT_EQ(REWRITEFILE(f, "adir"), 5);
}

// What a failed file operation's stop reports: the DOS number and its text.
TEST_F(FilesTest, SystemErrorsStopWithTheirDosNumbers) {
  // The direction matters as well as the errno: ENOSPC gives 100 for a read and 101 for a write,
  // EIO 161 and 160.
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
    // Static storage lets the lambda below use the number without capturing it.
    static WORD number;
    number = platform::dosError(c.error, c.writing);
    EXPECT_EQ(sim.run([] { RUNERROR(number); }), c.code) << c.line;
    // back() on an empty container is undefined, so the test ends here if nothing was printed.
    ASSERT_FALSE(sim.console.empty());
    EXPECT_EQ(sim.console.back(), c.line);
  }
}

TEST_F(FilesTest, TextReadEndsAtByte26AndStaysThere) {
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, c and d
  // would become part of it.
  testsupport::writeFile("log", std::string("ab\x1a"
                                            "cd"));
  DOSFILE f;
  ASSERT_EQ(RESETFILE(f, "log", READACCESS), 0);
  std::string got;
  // Six reads of a five-byte file: a, b, then 26 four times. The c and d behind the mark never
  // come out.
  for (int i = 0; i < 6; ++i) got += static_cast<char>(READTEXTCHAR(f));
  EXPECT_EQ(got, "ab\x1a\x1a\x1a\x1a");
  CLOSEFILE(f);

  testsupport::writeFile("empty", std::string());
  ASSERT_EQ(RESETFILE(f, "empty", READACCESS), 0);
  // With no byte 26 stored, the end of the file itself reads as 26, and does so again on the next
  // read.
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
    // Four bytes are asked of a three-byte file; the missing one ends the run with 100.
    BLOCKREAD(g, b, 4);
  }),
            100);
  // A character device gets each write at once, so a full one fails at the write.
  EXPECT_EQ(sim.run([] {
    DOSFILE g;
    REWRITEFILE(g, "/dev/full");
    WRITETEXT(g, "x");
  }),
            101);
  EXPECT_NE(sim.console.back().find("101"), std::string::npos);
}

TEST_F(FilesTest, DiskWritesAreHeldUntilFlushedOrClosed) {
  DOSFILE f;
  ASSERT_EQ(REWRITEFILE(f, "out"), 0);
  WRITETEXT(f, "held");
  EXPECT_EQ(testsupport::readText("out"), "");
  EXPECT_EQ(files().flushAll(), 0);
  EXPECT_EQ(testsupport::readText("out"), "held");
  std::string big(200000, 'z');
  WRITETEXT(f, big);
  CLOSEFILE(f);
  EXPECT_EQ(testsupport::readText("out").size(), 4 + big.size());
}

TEST_F(FilesTest, RenameReplacesButRespectsReadOnly) {
  testsupport::writeFile("a", std::string("new"));
  testsupport::writeFile("b", std::string("old"));
  EXPECT_EQ(RENAMEFILE("a", "b"), 0);
  EXPECT_FALSE(testsupport::fileExists("a"));
  EXPECT_EQ(testsupport::readText("b"), "new");

  // The number tells which part failed: 2 for a missing source, 3 for a missing directory in
  // either name.
  EXPECT_EQ(RENAMEFILE("missing", "b"), 2);
  EXPECT_EQ(RENAMEFILE("nodir/missing", "b"), 3);
  EXPECT_EQ(RENAMEFILE("b", "nodir/b"), 3);

  // A read-only file is neither moved nor replaced; a read-only directory changes not,
  // whoever runs it.
  testsupport::writeFile("ro", std::string("kept"));
  ::chmod("ro", 0444);
  // POSIX rename() checks the directories' permissions, not the file's own mode, so a plain rename
  // would let both of these through.
  EXPECT_EQ(RENAMEFILE("ro", "c"), 5);
  EXPECT_EQ(RENAMEFILE("b", "ro"), 5);
  EXPECT_EQ(testsupport::readText("ro"), "kept");
  ::mkdir("rodir", 0755);
  testsupport::writeFile("rodir/x", std::string("x"));
  ::chmod("rodir", 0555);
  EXPECT_EQ(RENAMEFILE("rodir/x", "rodir/y"), 5);
  EXPECT_EQ(RENAMEFILE("b", "rodir/b"), 5);
  ::chmod("rodir", 0755);
  // A refused rename must leave its source in place.
  EXPECT_TRUE(testsupport::fileExists("rodir/x"));
  EXPECT_TRUE(testsupport::fileExists("b"));
}

TEST_F(FilesTest, SizeOfFilesDevicesAndPipes) {
  testsupport::writeFile("five", std::string("12345"));
  testsupport::writeFile("empty", std::string());
  ::mkfifo("pipe", 0644);  // looked up, not opened: no wait for a writer
  for (auto [name, size] :
       {std::pair<const char*, LONGINT>{"five", 5}, {"empty", 0}, {"/dev/zero", 0}, {"pipe", 0}}) {
    // Starting at -1 shows that a size was stored; from 0, the three zero-size cases would pass
    // even if nothing was.
    LONGINT got = -1;
    EXPECT_EQ(GETFILESIZE(name, got), 0) << name;
    EXPECT_EQ(got, size) << name;
  }
  LONGINT got = 0;
  EXPECT_EQ(GETFILESIZE("missing", got), 2);
  EXPECT_EQ(GETFILESIZE("nodir/missing", got), 3);
}

TEST_F(FilesTest, InterruptionRemovesOnlyAnEmptyIncompleteFile) {
  DOSFILE f;
  ASSERT_EQ(REWRITEFILE(f, "new.dat"), 0);
  // Nothing is written after the mark, so the file is still empty when the interruption comes and
  // is removed.
  MARKINCOMPLETE("new.dat");
  files().closeAllOnInterruption();
  EXPECT_FALSE(testsupport::fileExists("new.dat"));

  ASSERT_EQ(REWRITEFILE(f, "kept.dat"), 0);
  MARKINCOMPLETE("kept.dat");
  // These six bytes are still held in memory, the file on disk being empty. They must be written
  // out before the file is judged empty, or it would be removed with its data.
  WRITETEXT(f, "123456");
  files().closeAllOnInterruption();
  EXPECT_EQ(testsupport::readText("kept.dat"), "123456");
}

// A ZORP.LOG that is a link to a pipe may be written; one changed, between the look at it
// and its open, to lead to a regular file elsewhere is refused as if it had been so all
// along: the file there is neither emptied nor written, and nothing is made at the far
// end of a link. The moment between is the line said about a pipe that nothing reads.
class LinkSwapper : public platform::SimMachine {
 public:
  void showLine(std::string_view text) override {
    platform::SimMachine::showLine(text);
    ::unlink("ZORP.LOG");
    ::symlink(target.c_str(), "ZORP.LOG");
  }
  std::string target;
};

TEST(OwnFileTest, ALinkChangedBeforeItIsOpenedIsNotFollowed) {
  testsupport::ScratchDir dir;
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  testsupport::writeFile("outside", std::string("kept"));
  for (const char* target : {"outside", "missing"}) {
    SCOPED_TRACE(target);
    LinkSwapper sim;
    sim.target = target;
    ::unlink("ZORP.LOG");
    ASSERT_EQ(::symlink("pipe", "ZORP.LOG"), 0);
    DOSFILE log;
    EXPECT_NE(REWRITEOWNFILE(log, "ZORP.LOG"), 0);
    EXPECT_EQ(testsupport::readText("outside"), "kept");
    EXPECT_FALSE(std::filesystem::exists("missing"));
  }
}

}  // namespace
