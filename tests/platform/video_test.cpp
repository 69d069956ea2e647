// The video segment against a plain 64 KiB model: random stores and scrolls (the model
// moves its bytes as one block move), over enough scrolls for the window to pass the
// end of the ring, or be copied back to the start of the flat store, several times.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "platform/videostore.h"

namespace {

class ScrollRecorder : public platform::SimMachine {
 public:
  void videoScrolling(const BYTE* leaving, WORD bytes) override {
    rows.emplace_back(leaving, leaving + bytes);
  }
  std::vector<std::vector<BYTE>> rows;
};

class VideoTest : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { platform::useRingVideoStore(true); }
};

TEST_P(VideoTest, SegmentHoldsWhatBlockMovesWouldLeave) {
  ScrollRecorder sim;
  if (!platform::useRingVideoStore(GetParam())) GTEST_SKIP() << "no ring on this host";
  SETVIDEOMODE(MODEGRAPHICS);
  std::vector<BYTE> model(VIDEOSEGMENTBYTES, 0);
  std::mt19937 random(2560);
  int scrolls = 0;
  for (int step = 0; step < 4000; ++step) {
    unsigned what = random() % 8;
    if (what < 3) {
      std::vector<BYTE> leaving(model.begin(), model.begin() + SCROLLROWBYTES);
      SCROLLVIDEO();
      std::memmove(model.data(), model.data() + SCROLLROWBYTES, 61440);
      ++scrolls;
      ASSERT_EQ(sim.rows.size(), static_cast<std::size_t>(scrolls));
      ASSERT_EQ(sim.rows.back(), leaving) << "scroll " << scrolls;
    } else {
      // A few stores anywhere in the segment, the bytes that never move included.
      for (int k = 0; k < 20; ++k) {
        WORD at = static_cast<WORD>(random() % 4 == 0 ? 61440 + random() % 4096 : random());
        BYTE value = static_cast<BYTE>(random());
        VIDEOMEMORY[at] = value;
        model[at] = value;
      }
    }
    ASSERT_EQ(std::memcmp(VIDEOMEMORY, model.data(), VIDEOSEGMENTBYTES), 0)
        << "after step " << step << ", " << scrolls << " scrolls";
  }
  EXPECT_GT(scrolls, 1000);
  // A mode set clears the whole segment wherever the window stood.
  SETVIDEOMODE(MODEGRAPHICS);
  EXPECT_EQ(std::vector<BYTE>(VIDEOMEMORY, VIDEOMEMORY + VIDEOSEGMENTBYTES),
            std::vector<BYTE>(VIDEOSEGMENTBYTES, 0));
}

INSTANTIATE_TEST_SUITE_P(Stores, VideoTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Ring" : "Flat";
                         });

}  // namespace
