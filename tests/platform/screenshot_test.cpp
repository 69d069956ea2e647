// Screenshots on demand: each one a file of its own, whatever names are already taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/hostio/vgapng.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

TEST(Screenshot, ANameAlreadyTakenGetsACounter) {
  testsupport::ScratchDir dir;
  std::vector<BYTE> frame(65536, 7);
  std::vector<std::string> written;
  for (int i = 0; i < 3; ++i) {
    std::string path = "shot.png";
    ASSERT_TRUE(platform::writeNewScreenshot(path, frame.data()));
    written.push_back(path);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"shot.png", "shot-2.png", "shot-3.png"}));
  for (const std::string& path : written) EXPECT_GT(fs::file_size(path), 0u) << path;
}

}  // namespace
