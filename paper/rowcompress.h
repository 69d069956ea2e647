// The compression of a picture's rows of dots, for the PNG's pixel data and the PDF's
// masks: zlib's fastest level (level 1) where the rows repeat what the window holds,
// runs only (Z_RLE) elsewhere, chosen a stretch of rows at a time. The choice moves no
// pixel: either way the stream decodes to the same rows.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace zorppaper {

// Which stretches of rows are worth the matcher: for every word of eight bytes of ink on
// a sampled row, whether the same word stood at the same place of a row the window still
// holds. Text printed again (a heading, a prompt, a whole printout) is found so; a row
// that only looks like earlier ones (a plot, new numbers) is not.
class RepeatGauge {
 public:
  // Rows of LENGTH bytes, the first SKIP of them not pixels (a PNG row's filter byte),
  // PAPER the byte of blank paper. Starting again begins a new stream.
  void start(unsigned long length, unsigned long skip, unsigned char paper);
  // The share of the inked words already seen (0 to 1) on COUNT rows that come next in
  // the stream, every STEP-th of them looked at, or -1 if they hold next to no ink.
  double measure(const unsigned char* rows, unsigned long count, unsigned long step);

 private:
  struct Entry {
    std::uint64_t key;
    unsigned long long at;  // the stream offset of the row the word was on
  };
  std::vector<Entry> table_;
  unsigned long length_ = 0;
  unsigned long skip_ = 0;
  std::uint64_t paper_ = 0;
  unsigned long long at_ = 0;  // stream offset of the next row
};

// Compresses stretches of rows into one zlib stream, each stretch in the mode the gauge
// chooses for it (a switch ends a deflate block). What the stream makes goes to an output
// function as it comes; an exception the output throws leaves the compressor to be
// started again or destroyed.
class RowCompressor {
 public:
  using Output = std::function<void(const unsigned char* data, unsigned long length)>;

  // Bytes past a group's room in next() that may be written (and are then ignored).
  static constexpr unsigned long kSpare = 64;

  RowCompressor() = default;
  ~RowCompressor();
  RowCompressor(const RowCompressor&) = delete;
  RowCompressor& operator=(const RowCompressor&) = delete;

  // Rows of LENGTH bytes (SKIP of them not pixels, PAPER the byte of blank paper), given
  // GROUP rows at a time (a cell row), of which every STEP-th is drawn and the others
  // repeat it (a PNG's rows of a scale above 1). Starting again begins a new stream,
  // the same a new compressor would make. False if zlib cannot start.
  bool start(unsigned long length, unsigned long skip, unsigned char paper, unsigned long group,
             unsigned long step, Output output);
  // Room for the next group, zero the first time after start(): rows written there and
  // given to add() are not copied.
  unsigned char* next() { return held_.data() + heldGroups_ * group_ * length_; }
  // One group of rows; they are held until a stretch is full.
  void add(const unsigned char* rows);
  // A whole stretch at once, of any number of groups: for a stream that holds one page.
  void compress(const unsigned char* rows, unsigned long groups);
  // The held rows and the stream's end.
  void finish();

 private:
  void flushStretch(const unsigned char* rows, unsigned long groups);
  void run(int flush);

  z_stream stream_{};
  bool started_ = false;
  int strategy_ = Z_RLE;
  RepeatGauge gauge_;
  unsigned long length_ = 0;
  unsigned long group_ = 0;
  unsigned long step_ = 1;
  unsigned long stretchGroups_ = 1;
  std::vector<unsigned char> held_;
  unsigned long heldGroups_ = 0;
  std::vector<unsigned char> out_;
  Output output_;
};

}  // namespace zorppaper
