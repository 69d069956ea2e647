// The rows the window keeps for scrolling back, apart from the screen.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/screen.h"
#include "platform/types.h"

namespace platform {

// The cell rows that scrolled off the top of the screen, the latest `capacity` kept in
// a ring that is set aside whole at the start (its pages are taken as rows fill them;
// nothing is ever copied to grow it). Two bits a pixel: black, light grey and white,
// the three colours a printout is drawn in (any other colour is kept as the nearer ink:
// a dim one as grey, a bright one as white).
class ScrollBack {
 public:
  static constexpr int kRowPixels = SCREENWIDTH * 8;
  static constexpr int kRowBytes = kRowPixels / 4;
  explicit ScrollBack(int capacity);
  void push(const BYTE* row);
  int rows() const { return count_; }
  // Pixel row `y` (0..7) of the cell row `back` rows before the screen (1 the latest).
  void pixelRow(int back, int y, BYTE* out) const;

 private:
  int capacity_;
  int count_ = 0;
  int next_ = 0;  // the slot the next row goes to
  std::unique_ptr<std::uint8_t[]> packed_;
};

}  // namespace platform
