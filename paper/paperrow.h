// One row of the paper, as both sources hand it to the outputs, and the outputs' sink.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "common/cellscreen.h"
#include "platform/types.h"

namespace zorppaper {

constexpr WORD kScreenPaperWidth = 318;  // pixels: 53 cells of 6
constexpr WORD kRollDots = 168;          // dots across a line of the printer's roll
constexpr BYTE kRollMaxChars = 24;       // characters a roll's line holds at most
constexpr WORD kRowBytes = 2560;         // one cell row of the video segment: 8 x 320

// A row of the paper: 8 pixel rows of SCREENWIDTH screen colour values, the paper's
// pixels at the left of each; the glyph codes it shows (a blank for a cell that shows
// none); and whether it holds graphics (then its text is Braille of its dots).
struct PaperRow {
  const BYTE* pixels = nullptr;
  WORD width = kScreenPaperWidth;
  std::array<BYTE, common::CELLCOLUMNS> glyphs{};
  BYTE glyphCount = 0;
  bool graphics = false;
};

// An output fed row by row: begun before the first row, ended after the last, and once
// every output has ended, its files put in place. An output not finished leaves nothing.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void begin() {}
  virtual void row(const PaperRow& row) = 0;
  virtual void end() {}
  virtual void finish() = 0;
  // The files it writes, as a message names them.
  virtual std::vector<std::string> written() const = 0;
};

}  // namespace zorppaper
