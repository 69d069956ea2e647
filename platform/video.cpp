// The video segment and its scroll. The segment is a window into a store some hundred
// cell rows taller: a scroll moves the window down by a cell row and copies only the
// 4,096 bytes after the 61,440 that move (a block move leaves those in place), and when
// the window reaches the end of the store it is copied back to the start.
#include <cstring>

#include "platform/bios.h"
#include "platform/machine.h"

namespace {

constexpr std::size_t kMovedBytes = 61440;  // what a scroll moves: offsets 2560..63999
constexpr std::size_t kKeptBytes = VIDEOSEGMENTBYTES - kMovedBytes;  // 61440..65535
// Scrolls between two copy-backs.
constexpr std::size_t kScrollsPerStore = 120;
constexpr std::size_t kStoreBytes = VIDEOSEGMENTBYTES + kScrollsPerStore * SCROLLROWBYTES;

// The copy back to the start never overlaps the window it copies.
static_assert(kScrollsPerStore * SCROLLROWBYTES >= VIDEOSEGMENTBYTES);

BYTE VIDEOSTORE[kStoreBytes];

}  // namespace

BYTE* VIDEOMEMORY = VIDEOSTORE;

void SETVIDEOMODE(BYTE mode) {
  auto& m = platform::machine();
  if (mode == MODEGRAPHICS) {
    VIDEOMEMORY = VIDEOSTORE;
    std::memset(VIDEOMEMORY, 0, VIDEOSEGMENTBYTES);
  }
  m.videoMode = mode;
  m.videoModeChanged();
}

void SCROLLVIDEO() {
  platform::machine().videoScrolling(VIDEOMEMORY, SCROLLROWBYTES);
  BYTE* from = VIDEOMEMORY;
  BYTE* to;
  if (static_cast<std::size_t>(from - VIDEOSTORE) + SCROLLROWBYTES + VIDEOSEGMENTBYTES <=
      kStoreBytes) {
    to = from + SCROLLROWBYTES;
  } else {
    // Back to the start of the store, moving the rows as the window would have.
    to = VIDEOSTORE;
    std::memmove(to, from + SCROLLROWBYTES, kMovedBytes);
  }
  std::memmove(to + kMovedBytes, from + kMovedBytes, kKeptBytes);
  VIDEOMEMORY = to;
}
