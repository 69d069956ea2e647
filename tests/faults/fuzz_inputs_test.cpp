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

struct Input {
  const zorpfuzz::Target* target;
  fs::path path;
};
void PrintTo(const Input& input, std::ostream* out) { *out << input.path; }

std::vector<Input> inputs() {
  std::vector<Input> found;
  for (const zorpfuzz::Target& target : zorpfuzz::kTargets) {
    std::vector<fs::path> paths;
    for (const char* kind : {"corpus", "regressions"}) {
      fs::path dir = fs::path(ZORP_FUZZ_DIR) / kind / target.name;
      if (!fs::is_directory(dir)) continue;
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
          paths.push_back(entry.path());
      }
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) found.push_back({&target, path});
  }
  return found;
}

class FuzzInput : public ::testing::TestWithParam<Input> {};

TEST_P(FuzzInput, PassesTheChecks) {
  const Input& input = GetParam();
  std::ifstream in(input.path, std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  testsupport::ScratchDir dir;
  fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
  EXPECT_EQ(input.target->check(data.data(), data.size()), "") << input.path;
}

// emulator_corpus_block: the target, the folder kind, the file.
std::string name(const ::testing::TestParamInfo<Input>& info) {
  const fs::path& path = info.param.path;
  std::string s = std::string(info.param.target->name) + "_" +
                  path.parent_path().parent_path().filename().string() + "_" +
                  path.filename().string();
  for (char& c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzInput, ::testing::ValuesIn(inputs()), name);

}  // namespace
