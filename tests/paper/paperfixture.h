// What the tests of the built zorppaper share: a scratch directory holding the built
// font, zorppaper run there, and its PNGs read back.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "testsupport.h"

namespace paperfixture {

// A PNG of zorppaper's: a palette picture, or a failure.
inline e2e::Picture readPng(const std::string& path) {
  e2e::Picture p = e2e::readPicture(path);
  EXPECT_GT(p.width, 0) << path << " is no palette PNG";
  return p;
}

class PaperTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy_file(FONT_DAT_PATH, dir.path() / "FONT.DAT"); }

  struct Run {
    int code;
    std::string error;
    std::string output;
  };
  // zorppaper with these arguments in the scratch directory, to its end.
  Run run(const std::vector<std::string>& args) {
    e2e::Process p(ZORPPAPER_PATH, args, dir.path().string(), {});
    int code = p.wait(std::chrono::seconds(30));
    return {code, p.error(), p.output()};
  }

  testsupport::ScratchDir dir;
};

}  // namespace paperfixture
