#include "paper/transcript.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace zorppaper {

using namespace common;

GlyphText::GlyphText() {
  INDEXGLYPHS();
  for (int code = 0; code < 256; ++code) {
    int same = GLYPHOFCOLUMNS(FONTDATA[code]);
    as_[code] = static_cast<BYTE>(same < 0 ? code : same);
    utf8_[code] = GLYPHUTF8[as_[code]];
  }
}

static_assert(std::endian::native == std::endian::little,
              "pixels are read eight to a word, low byte first");

namespace {

// Braille dot bits by pixel: left column dots 1, 2, 3, 7, right column 4, 5, 6, 8.
constexpr BYTE kDotBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// For each pixel row of a Braille line and each 8 pixels of it as ink bits (first pixel
// highest), the dots they give the line's 4 characters there, one byte each, low first.
struct PairTable {
  std::uint32_t dots[4][256];
};
constexpr PairTable kPairDots = [] {
  PairTable t{};
  for (int y = 0; y < 4; ++y) {
    for (int ink = 0; ink < 256; ++ink) {
      std::uint32_t d = 0;
      for (int k = 0; k < 4; ++k) {
        if ((ink >> (7 - 2 * k)) & 1) d |= static_cast<std::uint32_t>(kDotBit[y][0]) << (8 * k);
        if ((ink >> (6 - 2 * k)) & 1) d |= static_cast<std::uint32_t>(kDotBit[y][1]) << (8 * k);
      }
      t.dots[y][ink] = d;
    }
  }
  return t;
}();

constexpr unsigned long long kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr unsigned long long kTop = 0x8080808080808080ull;
constexpr unsigned long long kBacks = 0x0101010101010101ull * BACKCOLOUR;
constexpr unsigned long long kTexts = 0x0101010101010101ull * TEXTCOLOUR;

}  // namespace

void brailleLine(const BYTE* row, WORD top, BYTE* dots) {
  // Eight pixels at a time: a bit for each that is not background, then the dots of
  // those four pairs by table.
  std::uint32_t all[SCREENWIDTH / 8] = {};  // the spare pixels 318, 319 make a 160th: left out
  for (WORD y = 0; y < 4; ++y) {
    const BYTE* p = row + (top + y) * SCREENWIDTH;
    for (WORD w = 0; w < SCREENWIDTH / 8; ++w) {
      unsigned long long v;
      std::memcpy(&v, p + 8 * w, 8);
      v ^= kBacks;
      unsigned long long set = ((((v & kLow7) + kLow7) | v) >> 7) & 0x0101010101010101ull;
      all[w] |= kPairDots.dots[y][(set * 0x8040201008040201ull) >> 56];
    }
  }
  std::memcpy(dots, all, kBrailleChars);
}

void readScreenRow(const BYTE* row, PaperRow& record) {
  // The row's pixel columns as glyph column bytes, and which columns hold a pixel in
  // neither text colour: eight pixels at a time, a flag in the top bit of each byte.
  constexpr WORD kWords = SCREENWIDTH / 8;
  unsigned long long lit[kWords] = {};
  unsigned long long others[kWords] = {};
  for (WORD y = 0; y < 8; ++y) {
    const BYTE* p = row + y * SCREENWIDTH;
    for (WORD w = 0; w < kWords; ++w) {
      unsigned long long v;
      std::memcpy(&v, p + 8 * w, 8);
      unsigned long long t = v ^ kTexts;
      unsigned long long b = v ^ kBacks;
      unsigned long long notText = (((t & kLow7) + kLow7) | t) & kTop;  // exact per byte
      unsigned long long notBack = (((b & kLow7) + kLow7) | b) & kTop;
      lit[w] |= ((~notText & kTop) >> 7) << y;
      others[w] |= notText & notBack;
    }
  }
  BYTE columns[SCREENWIDTH];
  BYTE other[SCREENWIDTH];
  std::memcpy(columns, lit, sizeof columns);
  std::memcpy(other, others, sizeof other);
  record.graphics = false;
  record.glyphCount = CELLCOLUMNS;
  for (WORD c = 0; c < CELLCOLUMNS; ++c) {
    const BYTE* o = other + 6 * c;
    bool mixed = (o[0] | o[1] | o[2] | o[3] | o[4] | o[5]) != 0;
    int code = mixed ? -1 : GLYPHOFCOLUMNS(columns + 6 * c);
    record.glyphs[c] = static_cast<BYTE>(code < 0 ? ' ' : code);
    record.graphics = record.graphics || code < 0;
  }
}

}  // namespace zorppaper
