// The compression of rows of dots: whatever mode each stretch gets, the stream decodes to
// the rows given, and the repeats are found.
#include "paper/rowcompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Shape {
  const char* name;
  unsigned long length;  // bytes of a row
  unsigned long skip;    // of which not pixels (a PNG row's filter byte)
  unsigned long scale;   // rows a drawn row (the others repeat it, filter 2 and zeros)
};

// Cell rows of 8 * scale rows: stretches of a few cell rows printed again and again,
// then of plot-like rows that never repeat, then blank ones, over and over; so the
// stream changes its mode many times.
Bytes printout(const Shape& s, int stretches) {
  std::mt19937 random(4711);
  unsigned long cell = 8 * s.scale * s.length;
  auto cellRow = [&](bool varied, int which) {
    Bytes rows(cell, 0);
    std::mt19937 same(static_cast<unsigned>(which));
    std::mt19937& r = varied ? random : same;
    for (unsigned long y = 0; y < 8 * s.scale; ++y) {
      unsigned char* row = rows.data() + y * s.length;
      if (s.skip) row[0] = y % s.scale ? 2 : 0;
      if (y % s.scale) continue;
      for (unsigned long x = s.skip; x < s.length; ++x)
        if (r() % (varied ? 9 : 3) == 0) row[x] = static_cast<unsigned char>(r());
    }
    return rows;
  };
  Bytes all;
  for (int k = 0; k < stretches; ++k) {
    for (int i = 0; i < 70; ++i) {
      Bytes c = cellRow(false, i % 3);
      all.insert(all.end(), c.begin(), c.end());
    }
    for (int i = 0; i < 70; ++i) {
      Bytes c = cellRow(true, 0);
      all.insert(all.end(), c.begin(), c.end());
    }
    all.insert(all.end(), 5 * cell, 0);
  }
  return all;
}

Bytes inflated(const Bytes& stream, std::size_t size) {
  Bytes out(size + 1);
  uLongf got = out.size();
  EXPECT_EQ(uncompress(out.data(), &got, stream.data(), stream.size()), Z_OK);
  out.resize(got);
  return out;
}

std::size_t zlibSize(const Bytes& data, int strategy) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 15, 8, strategy);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<unsigned char*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  std::size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

// The stream of DATA fed a cell row at a time, or (WHOLE) all at once.
Bytes compressed(zorppaper::RowCompressor& c, const Shape& s, const Bytes& data, bool whole) {
  Bytes out;
  unsigned long group = 8 * s.scale;
  EXPECT_TRUE(
      c.start(s.length, s.skip, 0, group, s.scale,
              [&](const unsigned char* p, unsigned long n) { out.insert(out.end(), p, p + n); }));
  unsigned long groups = data.size() / (group * s.length);
  if (whole) {
    c.compress(data.data(), groups);
  } else {
    for (unsigned long g = 0; g < groups; ++g) c.add(data.data() + g * group * s.length);
  }
  c.finish();
  return out;
}

const Shape SHAPES[] = {
    {"png scale 1", 41, 1, 1},  {"png scale 2", 81, 1, 2},
    {"png scale 5", 200, 1, 5}, {"png scale 16", 637, 1, 16},  // a cell row larger than a stretch
    {"pdf mask", 40, 0, 1},     {"roll mask", 21, 0, 1},
};

TEST(RowCompressor, EveryShapeDecodesToItsRowsAcrossTheModeChangesAndFindsTheRepeats) {
  for (const Shape& s : SHAPES) {
    SCOPED_TRACE(s.name);
    Bytes data = printout(s, 4);
    zorppaper::RowCompressor c;
    Bytes stream = compressed(c, s, data, false);
    EXPECT_EQ(inflated(stream, data.size()), data);
    // The repeats went to the matcher, where three cell rows fit in its window.
    if (8 * s.scale * s.length * 3 < 32768) {
      EXPECT_LT(stream.size(), zlibSize(data, Z_RLE) * 4 / 5);
    }
  }
}

// A page's rows given at once are the stream of the same rows given a cell row at a time,
// and a compressor started again (the next page) makes the stream a new one makes.
TEST(RowCompressor, RowsGivenAtOnceOrOneByOneAndAgainMakeOneStream) {
  for (const Shape& s : SHAPES) {
    SCOPED_TRACE(s.name);
    Bytes first = printout(s, 1);
    Bytes second = printout(s, 2);
    zorppaper::RowCompressor reused;
    Bytes a = compressed(reused, s, first, true);
    Bytes b = compressed(reused, s, second, true);
    zorppaper::RowCompressor fresh;
    EXPECT_EQ(a, compressed(fresh, s, first, false));
    zorppaper::RowCompressor another;
    EXPECT_EQ(b, compressed(another, s, second, false));
    EXPECT_EQ(inflated(b, second.size()), second);
  }
}

}  // namespace
