// A program run without a backend: the null machine serves it.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/dos.h"
#include "testsupport.h"

namespace {

using ::testing::ExitedWithCode;

class NullMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::installedMachine(), nullptr); }
  testsupport::ScratchDir dir;
};

TEST_F(NullMachineTest, ConsoleLinesGoToStandardErrorAndHaltExits) {
  EXPECT_EXIT(
      {
        CONSOLEWRITELN("only a line");
        HALT(3);
      },
      ExitedWithCode(3), "only a line");
}

TEST_F(NullMachineTest, RunErrorNamesTheErrorAndExitsWithIt) {
  EXPECT_EXIT(RUNERROR(DOSPATHNOTFOUND), ExitedWithCode(3), "Error 3: path not found");
}

TEST_F(NullMachineTest, TheEndWritesOutAndClosesTheFiles) {
  EXPECT_EXIT(
      {
        DOSFILE f;
        if (REWRITEFILE(f, "out") != 0) std::abort();
        WRITETEXT(f, "kept");
        HALT(0);
      },
      ExitedWithCode(0), "");
  EXPECT_EQ(testsupport::readText("out"), "kept");
}

// Console lines can't drive the terminal: every control character, DEL and the C1
// codes are shown as a backslash and three octal digits; text and UTF-8 stay.
TEST(ConsoleText, ControlCharactersAndDeleteAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text ~", "plain text ~"},
      {"\x1b[2J", "\\033[2J"},
      {std::string("a\0b", 3), "a\\000b"},
      {"\x7f", "\\177"},
      {"x\x7f[1m", "x\\177[1m"},
      {"\x1f", "\\037"},
      {"\xc2\x9b", "\\302\\233"},  // U+009B, the one-byte CSI in UTF-8
      {"\x9b", "\\233"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(platform::printable(line), shown) << shown;
}

}  // namespace
