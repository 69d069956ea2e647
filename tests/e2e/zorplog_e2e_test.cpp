// The built zorplog replaying and printing a log that the built zorp wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "harness.h"
#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"
#include "viewer/zorplog.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using testsupport::readFile;
using testsupport::writeFile;
using namespace std::chrono_literals;

// A printout as a calculator sends it: text with symbols, graphics, many lines.
std::vector<BYTE> printout(int lines) {
  std::vector<BYTE> s;
  auto text = [&](const std::string& t) { s.insert(s.end(), t.begin(), t.end()); };
  for (int i = 1; i <= lines; ++i) {
    text("\x85 X\x83 " + std::to_string(i) + " \x8D \xF7\r\n");
    if (i % 9 == 0) {
      s.push_back(0x1B);
      s.push_back(166);
      // One bit a byte, moving up: 1, 2, 4 ... 128, then 1 again, so each of the eight bit
      // positions occurs.
      for (int k = 0; k < 166; ++k) s.push_back(static_cast<BYTE>(1 << (k % 8)));
      text("\r\n");
    }
  }
  return s;
}

// Each test first calls recordLog, which leaves ZORP.LOG in `dir`; startViewer and simulate then
// replay that same log, and the two results are compared.
class ZorplogEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(FONT_DAT_PATH, dir.path() / "FONT.DAT"); }

  // The log as the built emulator writes it for `stream`.
  void recordLog(const std::vector<BYTE>& stream) {
    // With a stored setup, zorp opens the line at once instead of asking for the port and speed.
    writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 1, 11, 0, 0});
    e2e::SerialPair line;
    Process zorp(ZORP_PATH, {}, dir.path().string(),
                 {"ZORP_VIDEO=none", "ZORP_COM1=" + line.path()});
    ASSERT_TRUE(line.waitUntilOpened());
    line.send(stream);
    // Wait until the log stops growing, then quit.
    std::uintmax_t size = 0;
    // The log's size isn't simply the stream's, since symbols and graphics are logged as longer
    // text. Ten looks in a row, 30 ms apart, must find the same size; an empty log never counts as
    // quiet, so a slow start doesn't end the wait.
    for (int quiet = 0; quiet < 10;) {
      std::this_thread::sleep_for(30ms);
      std::uintmax_t now = fs::exists("ZORP.LOG") ? fs::file_size("ZORP.LOG") : 0;
      quiet = now == size && now > 0 ? quiet + 1 : 0;
      size = now;
    }
    zorp.type("\x1bx");
    ASSERT_EQ(zorp.wait(), 0);
  }

  std::unique_ptr<Process> startViewer(const std::vector<std::string>& args) {
    return std::make_unique<Process>(
        ZORPLOG_PATH, args, dir.path().string(),
        std::vector<std::string>{"ZORP_VIDEO=none", "ZORP_SCREENSHOT=" + shot()});
  }
  std::string shot() const { return (dir.path() / "shot.png").string(); }

  // The same replay in-process on the simulated machine, a space for every key wait (and
  // then the extended key `scan`, when given).
  struct Simulated {
    std::vector<BYTE> screen;
    std::vector<BYTE> printed;
  };
  Simulated simulate(std::vector<std::string> args, const std::string& keys, BYTE scan = 0) {
    // Read before the scratch directory is made: from then on relative names mean that directory,
    // which also keeps this run's out.prn apart from the built viewer's.
    auto log = readFile("ZORP.LOG");
    testsupport::ScratchDir scratch;
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    writeFile("ZORP.LOG", log);
    platform::SimMachine sim;
    sim.setParams(std::move(args));
    sim.typeText(keys);
    if (scan != 0) sim.typeExtended(scan);
    EXPECT_EQ(sim.run(zorplog::ZORPLOGMAIN), 0);
    // Both results are taken while the scratch directory still exists. Without a /P argument there
    // is no out.prn, and `printed` stays empty.
    return {sim.frame(), fs::exists("out.prn") ? readFile("out.prn") : std::vector<BYTE>{}};
  }

  testsupport::ScratchDir dir;
};

TEST_F(ZorplogEndToEnd, ReplaysWhatTheEmulatorLogged) {
  recordLog(printout(8));
  auto viewer = startViewer({"ZORP.LOG"});
  viewer->type(" ");
  EXPECT_EQ(viewer->wait(), 0);
  EXPECT_EQ(viewer->error(), "ZORP Logfile Viewer\n\n");
  EXPECT_EQ(viewer->output(), "");
  EXPECT_EQ(e2e::readScreenshot(shot()), simulate({"ZORP.LOG"}, " ").screen);
}

TEST_F(ZorplogEndToEnd, KeysOneAtATimePageThroughALongLog) {
  recordLog(printout(70));
  auto viewer = startViewer({"ZORP.LOG"});
  // Four stops and the final key, each key typed on its own after a pause.
  for (const char* key : {" ", "\r", " ", " ", " ", " "}) {
    std::this_thread::sleep_for(150ms);
    viewer->type(key);
  }
  EXPECT_EQ(viewer->wait(), 0);
  // The same six keys, here queued in advance: the pauses between them must not change the final
  // screen.
  EXPECT_EQ(e2e::readScreenshot(shot()), simulate({"ZORP.LOG"}, " \r    ").screen);
}

TEST_F(ZorplogEndToEnd, AltXAtAPageStopEndsAtOnce) {
  recordLog(printout(70));
  auto viewer = startViewer({"ZORP.LOG", "/Pout.prn"});
  std::this_thread::sleep_for(200ms);
  viewer->type("\x1bx");
  EXPECT_EQ(viewer->wait(), 0);
  EXPECT_EQ(viewer->error(), "ZORP Logfile Viewer\n\n");
  // Printed: the first page, as far as its stop, and nothing more.
  auto firstPage = simulate({"ZORP.LOG", "/Pout.prn"}, "", SCANALTX).printed;
  EXPECT_EQ(readFile("out.prn"), firstPage);
  // Twenty spaces are more than the stops need. The half-size bound below shows that ALT-X cut the
  // printing short.
  auto whole = simulate({"ZORP.LOG", "/Pout.prn"}, std::string(20, ' ')).printed;
  EXPECT_GT(firstPage.size(), 0u);
  EXPECT_LT(firstPage.size(), whole.size() / 2);
}

TEST_F(ZorplogEndToEnd, BatchPrintingGivesTheSameBytesInEveryForm) {
  recordLog(printout(50));
  for (std::vector<std::string> form :
       std::vector<std::vector<std::string>>{{}, {"/24"}, {"/24T"}, {"/24G"}, {"/24x"}}) {
    std::vector<std::string> args = {"ZORP.LOG", "/Pout.prn"};
    args.insert(args.end(), form.begin(), form.end());
    auto viewer = startViewer(args);
    viewer->type(std::string(4096, ' '));  // like yes ' ' |
    ASSERT_EQ(viewer->wait(), 0) << (form.empty() ? "9-pin" : form[0]);
    auto expected = simulate(args, std::string(20, ' ')).printed;
    ASSERT_FALSE(expected.empty());
    // Nothing removes out.prn between forms, so a run that appended to it would fail here.
    EXPECT_EQ(readFile("out.prn"), expected) << (form.empty() ? "9-pin" : form[0]);
  }
}

TEST_F(ZorplogEndToEnd, PrinterStreamAloneOnStandardOutput) {
  recordLog(printout(3));
  auto viewer = startViewer({"ZORP.LOG", "/P"});
  viewer->type(std::string(64, ' '));
  EXPECT_EQ(viewer->wait(), 0);
  // The simulated run prints to a file because simulate reads its output from out.prn; the bytes
  // must be the same.
  auto expected = simulate({"ZORP.LOG", "/Pout.prn"}, std::string(8, ' ')).printed;
  EXPECT_EQ(viewer->output(), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(viewer->error(), "ZORP Logfile Viewer\n\n");
}

}  // namespace
