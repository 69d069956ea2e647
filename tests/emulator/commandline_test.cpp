// zorp's command line in-process: what it accepts for the run, and what it refuses.
#include "emulator/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ZorpCommandLine, WhatARunIsGiven) {
  struct Case {
    std::vector<std::string> args;
    bool runs;
    std::string line;
  };
  const Case cases[] = {
      {{"-b", "9600", "pty"}, true, "pty"},
      {{"-"}, true, "-"},  // a line named "-", not an option
      {{"-b", "9600x", "pty"}, false, ""},
      {{"-b", "9600", "-"}, true, "-"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"zorp"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    zorp::RunChoices run;
    testing::internal::CaptureStderr();
    auto code = zorp::commandLine(static_cast<int>(argv.size()), argv.data(), run);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!code, c.runs) << c.args[0] << ": " << err;
    if (c.runs) {
      EXPECT_EQ(run.line, c.line);
    } else {
      EXPECT_EQ(code.value_or(0), 64);
    }
  }
}

}  // namespace
