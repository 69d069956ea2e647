// The video segment and its scroll. The segment is a window into a larger store, and a
// scroll moves the window down by a cell row and copies only the 4,096 bytes after the
// 61,440 that move (a block move leaves those in place).
//
// The store is a ring of 68 KiB mapped twice in a row, so that a window starting
// anywhere in the first mapping is contiguous: a scroll that passes the ring's end goes
// on at its start, and the segment's bytes stay in a few cache-friendly pages. Where the
// host can't map one, a flat store some hundred cell rows taller serves, and when the
// window reaches its end it is copied back to the start.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/videostore.h"

namespace {

constexpr std::size_t kMovedBytes = 61440;  // what a scroll moves: offsets 2560..63999
constexpr std::size_t kKeptBytes = VIDEOSEGMENTBYTES - kMovedBytes;  // 61440..65535

// The ring: whole pages, at least a segment and a cell row, so that the new window of a
// scroll lies within the two mappings and no byte of it aliases another.
constexpr std::size_t kRingBytes = 17 * 4096;
static_assert(kRingBytes >= VIDEOSEGMENTBYTES + SCROLLROWBYTES && kRingBytes % 4096 == 0);

// The flat store: scrolls between two copy-backs.
constexpr std::size_t kScrollsPerStore = 120;
constexpr std::size_t kStoreBytes = VIDEOSEGMENTBYTES + kScrollsPerStore * SCROLLROWBYTES;
// The copy back to the start never overlaps the window it copies.
static_assert(kScrollsPerStore * SCROLLROWBYTES >= VIDEOSEGMENTBYTES);

BYTE FLATSTORE[kStoreBytes];

// The ring's two mappings of one memory file, or nullptr.
BYTE* mapRing() {
  int fd = memfd_create("zorp-video", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* area = MAP_FAILED;
  if (ftruncate(fd, kRingBytes) == 0) {
    area = mmap(nullptr, 2 * kRingBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  auto* base = static_cast<BYTE*>(area);
  bool mapped = area != MAP_FAILED;
  for (std::size_t half = 0; mapped && half < 2; ++half) {
    mapped = mmap(base + half * kRingBytes, kRingBytes, PROT_READ | PROT_WRITE,
                  MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
  }
  close(fd);
  if (!mapped && area != MAP_FAILED) munmap(area, 2 * kRingBytes);
  return mapped ? base : nullptr;
}

BYTE* RING = mapRing();
BYTE* STORE = RING ? RING : FLATSTORE;  // where the window starts after a mode set

}  // namespace

BYTE* VIDEOMEMORY = STORE;

namespace platform {

bool useRingVideoStore(bool ring) {
  if (ring && !RING) return false;
  STORE = ring ? RING : FLATSTORE;
  VIDEOMEMORY = STORE;
  std::memset(VIDEOMEMORY, 0, VIDEOSEGMENTBYTES);
  return true;
}

}  // namespace platform

void SETVIDEOMODE(BYTE mode) {
  auto& m = platform::machine();
  if (mode == MODEGRAPHICS) {
    VIDEOMEMORY = STORE;
    std::memset(VIDEOMEMORY, 0, VIDEOSEGMENTBYTES);
  }
  m.videoMode = mode;
  m.videoModeChanged();
}

void SCROLLVIDEO() {
  platform::machine().videoScrolling(VIDEOMEMORY, SCROLLROWBYTES);
  BYTE* from = VIDEOMEMORY;
  BYTE* to = from + SCROLLROWBYTES;
  if (STORE == RING) {
    // The kept bytes are moved within the two mappings; the window then starts in the
    // first, where the same bytes are.
    std::memmove(to + kMovedBytes, from + kMovedBytes, kKeptBytes);
    if (to >= RING + kRingBytes) to -= kRingBytes;
    VIDEOMEMORY = to;
    return;
  }
  if (static_cast<std::size_t>(to - FLATSTORE) + VIDEOSEGMENTBYTES > kStoreBytes) {
    // Back to the start of the store, moving the rows as the window would have.
    to = FLATSTORE;
    std::memmove(to, from + SCROLLROWBYTES, kMovedBytes);
  }
  std::memmove(to + kMovedBytes, from + kMovedBytes, kKeptBytes);
  VIDEOMEMORY = to;
}
