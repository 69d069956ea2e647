// The rows the window keeps for scrolling back, apart from the screen.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/screen.h"
#include "platform/types.h"

namespace platform {

// The cell rows that scrolled off the top of the screen, the latest kept (at least
// `capacity` of them, 320 x 8 pixels each, 16 colours).
class ScrollBack {
 public:
  static constexpr int kRowPixels = SCREENWIDTH * 8;
  explicit ScrollBack(int capacity) : capacity_(capacity) {}
  void push(const BYTE* row);
  int rows() const { return count_; }
  // Pixel row `y` (0..7) of the cell row `back` rows before the screen (1 the latest).
  void pixelRow(int back, int y, BYTE* out) const;

 private:
  int capacity_;
  int count_ = 0;
  int next_ = 0;                      // the slot the next row goes to
  std::vector<std::uint8_t> packed_;  // two pixels a byte
};

}  // namespace platform
