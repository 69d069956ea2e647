#include "paper/rowcompress.h"

#include <cstring>
#include <utility>

namespace zorppaper {

namespace {

// What a match may reach back: zlib's window less the lookahead it keeps.
constexpr unsigned long long kWindowUse = 32768 - 262;
constexpr unsigned long kTableSize = 8192;  // words remembered, one a slot (a newer one wins)
// Of a cell row's own rows, every fourth is looked at: a line of text shows on any of them.
constexpr unsigned long kSampleEvery = 4;
// A stretch whose rows hold at least this share of words seen before goes to the matcher.
// Measured on bench/corpus.py's printouts: at a half, no printout's picture is larger
// than the fastest level's and the mixed ones (stack dumps, plots) are the smallest.
constexpr double kRepeated = 0.5;
// A stretch: as many cell rows as this many bytes hold, at most 64 (a switch ends a
// block, which costs its code tables: a few dozen bytes), at least one.
constexpr unsigned long kStretchBytes = 128 * 1024;
constexpr unsigned long kStretchMost = 64;
constexpr unsigned long kOutBytes = 65536;
constexpr unsigned long kFeedBytes = 8192;
constexpr int kNiceLength = 64;

}  // namespace

void RepeatGauge::start(unsigned long length, unsigned long skip, unsigned char paper) {
  // The table is cleared once; a new stream starts its offsets past the window of the
  // last, so that nothing the last one left reads as seen (a PDF starts one a page).
  if (table_.empty()) table_.assign(kTableSize, Entry{0, 0});
  length_ = length;
  skip_ = skip;
  paper_ = 0x0101010101010101ull * paper;
  at_ += 2 * kWindowUse;
}

double RepeatGauge::measure(const unsigned char* rows, unsigned long count, unsigned long step) {
  unsigned long words = (length_ - skip_) / 8;
  unsigned long ink = 0;
  unsigned long seen = 0;
  unsigned long long groupStart = at_;
  // A word counts as seen if it was last seen where a match from anywhere in this group
  // can still reach it. Each place (row of the cell row, word of the row) comes once in a
  // group, so what the table holds for it is always from an earlier group.
  unsigned long long oldest = groupStart + count * length_ - kWindowUse;
  for (unsigned long r = step / 2; r < count; r += step) {
    const unsigned char* pixels = rows + r * length_ + skip_;
    unsigned long long at = groupStart + r * length_;
    std::uint64_t place = (r * words + 1) * 0x9E3779B97F4A7C15ull;
    for (unsigned long w = 0; w < words; ++w, place += 0x9E3779B97F4A7C15ull) {
      std::uint64_t v;
      std::memcpy(&v, pixels + 8 * w, 8);
      if (v == paper_) continue;
      ++ink;
      std::uint64_t key = (v ^ place) * 0xFF51AFD7ED558CCDull;
      Entry& e = table_[(key >> 40) % kTableSize];
      seen += e.key == key && e.at >= oldest;
      e = Entry{key, at};
    }
  }
  at_ = groupStart + count * length_;
  // Next to no ink (a word a row looked at, or less): either mode does well.
  if (ink <= count / step) return -1;
  return static_cast<double>(seen) / static_cast<double>(ink);
}

bool RowCompressor::start(unsigned long length, unsigned long skip, unsigned char paper,
                          unsigned long group, unsigned long step, Output output) {
  if (started_) {
    deflateReset(&stream_);
  } else {
    std::memset(&stream_, 0, sizeof stream_);
    if (deflateInit2(&stream_, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return false;
    started_ = true;
  }
  // Level 1's search, but content with a match of 64 where it stops at 8: on rows printed
  // again the longer matches come first, so the stream is 2% to 18% smaller than level
  // 1's and takes up to 2% fewer steps. Runs only ignores it; a change of strategy keeps
  // it, a reset does not.
  deflateTune(&stream_, 4, 4, kNiceLength, 4);
  deflateParams(&stream_, 1, Z_RLE);  // no input yet: nothing is emitted
  strategy_ = Z_RLE;
  gauge_.start(length, skip, paper);
  length_ = length;
  group_ = group;
  step_ = step;
  unsigned long groupBytes = group * length;
  stretchGroups_ = kStretchBytes / groupBytes;
  if (stretchGroups_ > kStretchMost) stretchGroups_ = kStretchMost;
  if (stretchGroups_ < 1) stretchGroups_ = 1;
  held_.assign(stretchGroups_ * groupBytes + kSpare, 0);
  heldGroups_ = 0;
  out_.resize(kOutBytes);
  output_ = std::move(output);
  return true;
}

void RowCompressor::run(int flush) {
  do {
    stream_.next_out = out_.data();
    stream_.avail_out = kOutBytes;
    deflate(&stream_, flush);
    unsigned long have = kOutBytes - stream_.avail_out;
    if (have > 0) output_(out_.data(), have);
  } while (stream_.avail_out == 0);
}

void RowCompressor::flushStretch(const unsigned char* rows, unsigned long groups) {
  // The stretch's mode from the share of its cell rows' ink seen before; with next to
  // no ink anywhere it keeps the mode it has.
  unsigned long groupBytes = group_ * length_;
  double sum = 0;
  unsigned long inked = 0;
  for (unsigned long g = 0; g < groups; ++g) {
    double share = gauge_.measure(rows + g * groupBytes, group_, step_ * kSampleEvery);
    if (share < 0) continue;
    sum += share;
    ++inked;
  }
  int want = inked == 0 ? strategy_ : sum >= kRepeated * inked ? Z_DEFAULT_STRATEGY : Z_RLE;
  if (want != strategy_) {
    // The switch ends a block (none before the first input); what it emits goes out.
    stream_.avail_in = 0;
    stream_.next_out = out_.data();
    stream_.avail_out = kOutBytes;
    if (deflateParams(&stream_, 1, want) == Z_OK) strategy_ = want;
    unsigned long have = kOutBytes - stream_.avail_out;
    if (have > 0) output_(out_.data(), have);
  }
  // About 8 KiB a call (whole cell rows, at least one): zlib takes about 1% fewer steps
  // so than a cell row at a time, and 3% fewer than with the whole stretch.
  unsigned long piece = kFeedBytes / groupBytes;
  if (piece < 1) piece = 1;
  for (unsigned long g = 0; g < groups; g += piece) {
    unsigned long n = groups - g < piece ? groups - g : piece;
    stream_.next_in = const_cast<unsigned char*>(rows + g * groupBytes);
    stream_.avail_in = static_cast<uInt>(n * groupBytes);
    run(Z_NO_FLUSH);
  }
}

void RowCompressor::add(const unsigned char* rows) {
  unsigned long groupBytes = group_ * length_;
  unsigned char* room = held_.data() + heldGroups_ * groupBytes;
  if (rows != room) std::memcpy(room, rows, groupBytes);
  if (++heldGroups_ < stretchGroups_) return;
  flushStretch(held_.data(), heldGroups_);
  heldGroups_ = 0;
}

void RowCompressor::compress(const unsigned char* rows, unsigned long groups) {
  while (groups > 0) {
    unsigned long n = groups < stretchGroups_ ? groups : stretchGroups_;
    flushStretch(rows, n);
    rows += n * group_ * length_;
    groups -= n;
  }
}

void RowCompressor::finish() {
  if (heldGroups_ > 0) flushStretch(held_.data(), heldGroups_);
  heldGroups_ = 0;
  stream_.avail_in = 0;
  run(Z_FINISH);
}

RowCompressor::~RowCompressor() {
  if (started_) deflateEnd(&stream_);
}

}  // namespace zorppaper
