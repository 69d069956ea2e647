// The fuzz targets' seed inputs and every input that once failed them, run through the
// same checks in the ordinary and the sanitizer builds. A failing input found by fuzzing
// goes into fuzz/regressions/<target>/ and is tested here from then on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runs.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs() {
  std::vector<fs::path> found;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path dir = fs::path(ZORP_FUZZ_DIR) / kind / ZORP_FUZZ_TARGET;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

class FuzzInput : public ::testing::TestWithParam<fs::path> {};

TEST_P(FuzzInput, PassesTheChecks) {
  std::ifstream in(GetParam(), std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  EXPECT_EQ(ZORP_FUZZ_CHECK(data.data(), data.size()), "") << GetParam();
}

std::string name(const ::testing::TestParamInfo<fs::path>& info) {
  std::string s = info.param.parent_path().parent_path().filename().string() + "_" + info.param.filename().string();
  for (char& c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzInput, ::testing::ValuesIn(inputs()), name);

}  // namespace
