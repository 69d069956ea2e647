// ZORP.DAT, the setup screen and ALT-S.
#include <sys/stat.h>
#include <unistd.h>

#include "emulator_fixture.h"

namespace {

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

class SetupTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    ::unlink("ZORP.DAT");
  }
  std::vector<BYTE> setupFile() const { return readFile("ZORP.DAT"); }
};

TEST_F(SetupTest, FirstRunWritesTheChoicesAndOpensThatPort) {
  sim.typeText("24");
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(setupFile(), (std::vector<BYTE>{0x01, 0x03, 0x01, 0x07, 0x00, 0x00}));
  // COM2 at 9600 baud, 8 data bits, two stop bits, no parity; no flow control: MCR 0Bh.
  ASSERT_FALSE(sim.line[1].settings.empty());
  const auto& s = sim.line[1].settings.back();
  EXPECT_EQ(s.divisor, 12);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.stopBits, 2);
  EXPECT_EQ(s.parity, 'N');
  EXPECT_TRUE(sim.line[0].settings.empty());
  // The setup screen follows the banner, as drawn.
  EXPECT_TRUE(rowShows(4, "Configuration file not found:"));
  EXPECT_TRUE(rowShows(5, "HP82240 Printer Emulation Setup"));
  EXPECT_TRUE(rowShows(7, "COM Port:"));
  EXPECT_TRUE(rowShows(8, " 1. COM1"));
  EXPECT_TRUE(rowShows(9, " 2. COM2"));
  EXPECT_TRUE(rowShows(10, "> COM2"));
  EXPECT_TRUE(rowShows(12, "Baud Rate:"));
  EXPECT_TRUE(rowShows(14, " 1. 1200"));
  EXPECT_TRUE(rowShows(17, " 4. 9600"));
  EXPECT_TRUE(rowShows(18, "> 9600"));
  EXPECT_TRUE(cellBlank(1, 19));
  EXPECT_TRUE(cellBlank(1, 20));
  EXPECT_TRUE(log().empty());
}

// zorp -b RATE on a first run: the rate is the setup's answer, stored, and only the port
// is asked for; ALT-S later asks for both again.
TEST_F(SetupTest, FirstRunWithARateAsksOnlyForThePort) {
  struct Case {
    BAUDTYPE rate;
    const char* shown;
    WORD divisor;
  } cases[] = {{B2400, "> 2400 (from the command line)", 48},
               {B115200, "> 115200 (from the command line)", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ::unlink("ZORP.DAT");
    zorp::BAUDGIVEN = true;
    zorp::GIVENBAUD = c.rate;
    sim.typeText("2");
    altX();
    EXPECT_EQ(run(), 0);
    zorp::BAUDGIVEN = false;
    EXPECT_EQ(setupFile(), (std::vector<BYTE>{0x01, 0x03, 0x01, c.rate, 0x00, 0x00}));
    EXPECT_EQ(sim.line[1].settings.back().divisor, c.divisor);
    EXPECT_TRUE(rowShows(10, "> COM2"));
    EXPECT_TRUE(rowShows(12, "Baud Rate:"));
    EXPECT_TRUE(rowShows(14, c.shown));
    EXPECT_TRUE(cellBlank(1, 15));
    EXPECT_TRUE(cellBlank(1, 16));
  }
  zorp::BAUDGIVEN = true;
  zorp::GIVENBAUD = B2400;
  sim.typeExtended(SCANALTS);
  sim.typeText("13");
  altX();
  EXPECT_EQ(run(), 0);
  zorp::BAUDGIVEN = false;
  EXPECT_EQ(setupFile(), (std::vector<BYTE>{0x00, 0x03, 0x01, 0x06, 0x00, 0x00}));
  EXPECT_EQ(sim.line[0].settings.back().divisor, 24);
}

TEST_F(SetupTest, OtherKeysAtThePromptsDoNothing) {
  sim.typeText("a3\r\x1b");
  sim.typeExtended(59);  // F1
  sim.typeExtended(49);  // ALT-N: its scan code is the code of "1"
  sim.typeText("x0\r");
  sim.typeExtended(50);  // ALT-M: scan code 50 is "2", not offered for the speed
  sim.typeText("5");
  sim.typeText("1");
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(setupFile(), (std::vector<BYTE>{0x00, 0x03, 0x01, 0x05, 0x00, 0x00}));
}

TEST_F(SetupTest, ComOneAt1200) {
  sim.typeText("11");
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(setupFile(), (std::vector<BYTE>{0x00, 0x03, 0x01, 0x04, 0x00, 0x00}));
  EXPECT_EQ(sim.line[0].settings.back().divisor, 96);
}

TEST_F(SetupTest, InterruptedFirstRunLeavesNoEmptyFile) {
  sim.typeText("2");  // then the keys run out at the speed prompt
  EXPECT_EQ(run(), -1);
  EXPECT_FALSE(fileExists("ZORP.DAT"));
}

TEST_F(SetupTest, InterruptedRepairLeavesTheUsersFile) {
  writeFile("ZORP.DAT", std::vector<BYTE>{7, 3, 1, 7, 0, 0});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(setupFile(), (std::vector<BYTE>{7, 3, 1, 7, 0, 0}));
}

struct StoredCase {
  std::vector<BYTE> stored;
  bool firstRun;
};

class StoredSetupTest : public SetupTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredSetupTest, OutOfRangeValuesNeverReachThePort) {
  writeFile("ZORP.DAT", GetParam().stored);
  if (GetParam().firstRun) sim.typeText("14");
  altX();
  EXPECT_EQ(run(), 0);
  if (GetParam().firstRun) {
    EXPECT_TRUE(rowShows(4, "Configuration file not found:"));
    EXPECT_EQ(setupFile(), (std::vector<BYTE>{0x00, 0x03, 0x01, 0x07, 0x00, 0x00}));
  } else {
    EXPECT_TRUE(cellBlank(1, 4));
    EXPECT_EQ(setupFile(), GetParam().stored);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoredSetupTest,
    ::testing::Values(StoredCase{{0, 3, 1, 7, 0, 0}, false}, StoredCase{{1, 0, 0, 11, 4, 2}, false},
                      StoredCase{{0, 99, 1, 7, 0, 0}, false},  // data bits are never read
                      StoredCase{{7, 3, 1, 7, 0, 0}, true}, StoredCase{{0, 3, 2, 7, 0, 0}, true},
                      StoredCase{{0, 3, 1, 12, 0, 0}, true}, StoredCase{{0, 3, 1, 7, 5, 0}, true},
                      StoredCase{{0, 3, 1, 7, 0, 3}, true}));

TEST_F(SetupTest, FileWrittenByOtherMeansIsUsedUnchanged) {
  // Every byte that is read holds a value no other one does, so none is taken for another.
  writeFile("ZORP.DAT", std::vector<BYTE>{1, 0, 0, 11, 3, 2, 0xAA});  // longer is fine
  send("x", 1);
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(sim.line[0].settings.empty());
  ASSERT_FALSE(sim.line[1].settings.empty());
  const auto& s = sim.line[1].settings.back();
  EXPECT_EQ(s.divisor, 1);
  EXPECT_EQ(s.parity, 'M');
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.stopBits, 1);
  EXPECT_EQ(COMFLOWCONTROL[COM2], XONXOFF);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "x");
}

TEST_F(SetupTest, ShortFileStopsWith100) {
  writeFile("ZORP.DAT", std::vector<BYTE>{});
  EXPECT_EQ(run(), 100);
  EXPECT_TRUE(fileExists("ZORP.DAT"));
}

TEST_F(SetupTest, ReadOnlyFileStopsWith5) {
  writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 1, 7, 0, 0});
  ::chmod("ZORP.DAT", 0444);
  EXPECT_EQ(run(), 5);
  EXPECT_EQ(sim.modes, std::vector<BYTE>{0x13});  // the banner was up
  EXPECT_EQ(setupFile(), (std::vector<BYTE>{0, 3, 1, 7, 0, 0}));
}

// ZORP.DAT is read through a link, but written only as the directory's own file: a link
// planted to a file elsewhere (another user's, in a shared directory) never has that file
// created or overwritten, whether on the first run, on a repair or on ALT-S.
TEST_F(SetupTest, AFileElsewhereIsNeverWrittenThroughALink) {
  const std::string kOwnOnly = " (only a file of the directory's own is written)";
  const std::vector<BYTE> script = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h'};
  const std::vector<BYTE> valid = {0, 3, 1, 7, 0, 0};
  ::symlink("victim", "ZORP.DAT");
  EXPECT_EQ(run(), 5) << "a link to nothing";
  EXPECT_EQ(sim.console, std::vector<std::string>{"Error 5: access denied: ZORP.DAT: a symbolic "
                                                  "link to victim, which is not there" +
                                                  kOwnOnly});
  EXPECT_FALSE(fileExists("victim"));

  writeFile("victim", script);
  sim.console.clear();
  sim.typeText("14");
  EXPECT_EQ(run(), 5) << "a link to a file whose values are out of range";
  EXPECT_EQ(sim.console, std::vector<std::string>{"Error 5: access denied: ZORP.DAT: a symbolic "
                                                  "link to victim" +
                                                  kOwnOnly});
  EXPECT_EQ(readFile("victim"), script);

  // On ALT-S a link does not end the session: the choice holds for the run, unstored.
  writeFile("victim", valid);
  sim.console.clear();
  send("ab");
  sim.typeExtended(SCANALTS);
  sim.typeText("12");  // COM1 at 2400
  send("c");
  altX();
  EXPECT_EQ(run(), 0) << "a symbolic link, on ALT-S";
  EXPECT_EQ(sim.console.front(),
            "Setup not stored (it holds for this run): ZORP.DAT is a symbolic link to victim");
  EXPECT_EQ(readFile("victim"), valid);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "abc");
  EXPECT_EQ(zorp::TTYBAUD, B2400);

  ::unlink("ZORP.DAT");
  ::link("victim", "ZORP.DAT");
  sim.console.clear();
  sim.typeExtended(SCANALTS);
  sim.typeText("24");
  EXPECT_EQ(run(), 5) << "a hard link, on ALT-S";
  EXPECT_EQ(readFile("victim"), valid);
}

TEST_F(SetupTest, AltSContinuesFromTheCursorAndRewritesTheFile) {
  writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 1, 7, 0, 2});
  send("ab");
  sim.typeExtended(SCANALTS);
  send("kept");  // arrives while the setup screen waits: handled once it returns
  sim.typeText("14");
  send("c");
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "abkeptc");
  EXPECT_EQ(setupFile(), (std::vector<BYTE>{0, 3, 1, 7, 0, 0}));
  EXPECT_TRUE(rowShows(4, "abHP82240 Printer Emulation Setup"));
  EXPECT_TRUE(rowShows(9, "> COM1"));
  EXPECT_TRUE(rowShows(17, "> 9600"));
  EXPECT_TRUE(rowShows(19, "keptc"));
  EXPECT_EQ(COMFLOWCONTROL[COM1], NO);
}

// What arrives during the setup screen is handled once it returns after the ring's
// indexes have wrapped too: the bytes sent before leave its tail just short of the end
// (or elsewhere), so that the waiting ones lie across it.
TEST_F(SetupTest, AltSKeepsWhatArrivesAfterTheRingHasWrapped) {
  for (std::size_t before : {4093u, 4094u, 4095u, 8190u, 5000u}) {
    writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 1, 7, 0, 0});
    std::string text;
    while (text.size() < before) text += text.size() % 50 == 48 ? '\r' : 'a';
    send(text);
    sim.typeExtended(SCANALTS);
    send("kept");
    sim.typeText("14");
    send("c");
    altX();
    EXPECT_EQ(run(), 0) << before;
    std::string log = testsupport::readText("ZORP.LOG");
    EXPECT_TRUE(log == text + "keptc")
        << before << ": ends " << log.substr(log.size() > 10 ? log.size() - 10 : 0);
  }
}

TEST_F(SetupTest, AltSFromComOneToComTwoClosesComOneFirst) {
  writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 1, 7, 0, 0});
  sim.typeExtended(SCANALTS);
  sim.typeText("23");
  send("z", 1);
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "z");
  // COM1's line masked and its IER cleared before COM2's UART is programmed.
  std::size_t maskCom1 = 0, com2Program = 0;
  for (std::size_t i = 0; i < sim.ports.size(); ++i) {
    const auto& a = sim.ports[i];
    if (a.write && a.port == 0x21 && (a.value & 0x10) && !maskCom1) maskCom1 = i;
    if (a.write && a.port == 0x2FB && a.value == 0x80 && !com2Program) com2Program = i;
  }
  ASSERT_GT(maskCom1, 0u);
  EXPECT_LT(maskCom1, com2Program);
  FARPTR vector;
  GETINTVEC(0x0C, vector);
  EXPECT_EQ(vector, platform::Machine::kSystemHandler);
  EXPECT_EQ(sim.line[1].settings.back().divisor, 24);
}

// ALT-S while a block waits for its data: held with the keys after it, and served once
// the block is complete, as if typed just after it. The setup keys never reach the port.
TEST_F(SetupTest, AltSInsideABlockWaitsForItsEnd) {
  writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 1, 7, 0, 0});
  send(std::vector<BYTE>{0x1B, 0x03, 0xAA});
  sim.typeKey('q');  // before the extended key: sent at once, as before
  sim.typeExtended(SCANALTS);
  sim.typeText("24");
  send(std::vector<BYTE>{0xBB, 0xCC});
  send("d");
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim.line[0].sentBytes(), std::vector<BYTE>{'q'});
  EXPECT_EQ(setupFile(), (std::vector<BYTE>{1, 3, 1, 7, 0, 0}));
  EXPECT_EQ(testsupport::readText("ZORP.LOG"), "\x1b(Gfx)03AABBCC");
  EXPECT_TRUE(rowShows(4, "HP82240 Printer Emulation Setup", 2));
}

TEST_F(SetupTest, SameChoicesStillRewriteTheFile) {
  writeFile("ZORP.DAT", std::vector<BYTE>{0, 0, 1, 7, 0, 0});  // data bits stored as 0
  sim.typeExtended(SCANALTS);
  sim.typeText("14");
  altX();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(setupFile(), (std::vector<BYTE>{0, 3, 1, 7, 0, 0}));
}

}  // namespace
