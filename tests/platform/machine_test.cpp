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

}  // namespace
