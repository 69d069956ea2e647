#include "paper/png.h"

#include <png.h>
#include <zlib.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <utility>

#include "paper/filekinds.h"

namespace zorppaper {

using namespace common;

namespace {

// A picture's name around a part's number: what comes before "-N" and after it (the
// extension of its last part, if any).
std::pair<std::string, std::string> aroundPartNumber(const std::string& name) {
  std::size_t slash = name.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= base) dot = name.size();
  return {name.substr(0, dot) + "-", name.substr(dot)};
}

}  // namespace

std::string partName(const std::string& name, unsigned long part) {
  if (part <= 1) return name;
  auto [before, after] = aroundPartNumber(name);
  return before + std::to_string(part) + after;
}

bool isPartName(const std::string& name, const std::string& other) {
  auto [before, after] = aroundPartNumber(name);
  if (other.size() <= before.size() + after.size() || other.rfind(before, 0) != 0 ||
      other.compare(other.size() - after.size(), after.size(), after) != 0)
    return false;
  std::string number = other.substr(before.size(), other.size() - before.size() - after.size());
  return number[0] != '0' && number.find_first_not_of("0123456789") == std::string::npos &&
         number != "1";
}

// --- The compression of the pixel data ---------------------------------------------------
//
// Runs only (Z_RLE) is the smaller and quicker on rows of dots, but it cannot refer back
// to a row drawn earlier; where the same cell rows come again and again (a printout
// repeated within the compressor's 32 KiB window), the fastest level's matcher finds
// them and is many times smaller. So each cell row's packed dots are hashed and kept for
// as many cell rows as the window holds, and the stream switches to the fastest level
// after two repeated cell rows in a row, back to runs at the first that is not repeated.
// Nearly blank rows (kInkless words of eight bytes with ink or fewer, as a plot's axis
// alone) keep the current mode: both do well on them, and each switch costs a block.
// The choice moves no pixel. The compressed stream goes to an unnamed temporary file.
class RowCompressor {
 public:
  // CELLBYTES: the bytes of one cell row's picture rows; ROWLENGTH, SCALE: their form.
  RowCompressor(const std::string& name, unsigned long rowLength, unsigned scale)
      : name_(name), rowLength_(rowLength), scale_(scale) {
    spool_ = std::tmpfile();
    if (!spool_) spoolFailed();
    // Runs only (Z_RLE) to start: rows of dots are mostly runs of paper, and the rows a
    // scale repeats are runs of zeros after their filter byte. Measured on printouts of
    // text, of plots and of both, it gives smaller files than the fastest level in less
    // time; the higher levels cost more than the whole replay.
    if (deflateInit2(&stream_, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
      throw FileError(name_, "the compressor did not start");
    started_ = true;
    unsigned long cellBytes = 8ul * scale * rowLength;
    recentCount_ = static_cast<int>(kWindowUse / cellBytes);
    if (recentCount_ > 0) --recentCount_;  // the repeat must lie wholly inside the window
    if (recentCount_ > kRecentMost) recentCount_ = kRecentMost;
  }
  ~RowCompressor() {
    if (started_) deflateEnd(&stream_);
    if (spool_) std::fclose(spool_);
  }
  RowCompressor(const RowCompressor&) = delete;
  RowCompressor& operator=(const RowCompressor&) = delete;

  // One cell row's picture rows.
  void cellRow(const BYTE* rows, unsigned long length) {
    chooseStrategy(rows);
    stream_.next_in = const_cast<BYTE*>(rows);
    stream_.avail_in = static_cast<uInt>(length);
    drain(Z_NO_FLUSH);
  }
  // The stream ended, and the spool ready to be read back from its start.
  FILE* finish() {
    stream_.avail_in = 0;
    drain(Z_FINISH);
    deflateEnd(&stream_);
    started_ = false;
    if (std::fflush(spool_) != 0) spoolFailed();
    std::rewind(spool_);
    return spool_;
  }

 private:
  static constexpr unsigned long kWindowUse = 32768 - 262;  // what a match may reach back
  static constexpr int kRecentMost = 64;
  static constexpr unsigned long kInkless = 8;
  static constexpr unsigned long kBufferSize = 65536;

  [[noreturn]] void spoolFailed() const {
    throw FileError(name_, "cannot write its temporary file in /tmp");
  }

  void drain(int flush) {
    do {
      stream_.next_out = buffer_;
      stream_.avail_out = kBufferSize;
      deflate(&stream_, flush);
      unsigned long have = kBufferSize - stream_.avail_out;
      if (have > 0 && std::fwrite(buffer_, 1, have, spool_) != have) spoolFailed();
    } while (stream_.avail_out == 0);
  }

  // A digest of the cell row's packed rows, and how many of their words hold ink.
  unsigned long long digest(const BYTE* rows, unsigned long& ink) const {
    unsigned long long h = 0x9E3779B97F4A7C15ull;
    ink = 0;
    unsigned long length = rowLength_ - 1;
    for (WORD y = 0; y < 8; ++y) {
      const BYTE* p = rows + y * scale_ * rowLength_ + 1;
      unsigned long i = 0;
      for (; i + 8 <= length; i += 8) {
        unsigned long long v;
        std::memcpy(&v, p + i, 8);
        ink += v != 0;
        h = (std::rotl(h, 23) ^ v) * 0xFF51AFD7ED558CCDull;
      }
      for (; i < length; ++i) {
        ink += p[i] != 0;
        h = (std::rotl(h, 23) ^ p[i]) * 0xFF51AFD7ED558CCDull;
      }
    }
    return h;
  }

  // Runs, or the fastest level where the cell rows repeat (above).
  void chooseStrategy(const BYTE* rows) {
    if (recentCount_ == 0) return;  // not one cell row fits in the window
    unsigned long ink;
    unsigned long long h = digest(rows, ink);
    if (ink <= kInkless) return;
    bool repeated = false;
    for (int k = 0; k < recentCount_; ++k) repeated = repeated || recent_[k] == h;
    recent_[recentHead_] = h;
    recentHead_ = (recentHead_ + 1) % recentCount_;
    repeats_ = repeated ? repeats_ + 1 : 0;
    int want = repeats_ >= (strategy_ == Z_RLE ? 2 : 1) ? Z_DEFAULT_STRATEGY : Z_RLE;
    if (want == strategy_) return;
    // The switch ends a block; what it emits goes to the spool like any other output.
    stream_.avail_in = 0;
    stream_.next_out = buffer_;
    stream_.avail_out = kBufferSize;
    if (deflateParams(&stream_, 1, want) == Z_OK) strategy_ = want;
    unsigned long have = kBufferSize - stream_.avail_out;
    if (have > 0 && std::fwrite(buffer_, 1, have, spool_) != have) spoolFailed();
  }

  std::string name_;
  unsigned long rowLength_;
  unsigned scale_;
  z_stream stream_{};
  bool started_ = false;
  FILE* spool_ = nullptr;
  BYTE buffer_[kBufferSize];
  unsigned long long recent_[kRecentMost] = {};
  int recentCount_ = 0;
  int recentHead_ = 0;
  int repeats_ = 0;
  int strategy_ = Z_RLE;
};

// --- The picture ----------------------------------------------------------------------

namespace {

// The screen's colours by frame-buffer value: 0 black, 7 light grey, 15 white.
constexpr BYTE kScreenPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// What libpng writes, held for the output: libpng's own calls never meet the output's
// errors.
void heldWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* held = static_cast<std::vector<BYTE>*>(png_get_io_ptr(png));
  held->insert(held->end(), data, data + length);
}
void noFlush(png_structp) {}

// The header and palette, or (HEADER null) an IDAT chunk of DATA, or the IEND chunk,
// into HELD; false when libpng refused.
bool pngPiece(std::vector<BYTE>& held, const png_uint_32* header, bool screenColours,
              const BYTE* data, unsigned long length, bool last) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &held, heldWrite, noFlush);
  if (header) {
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_IHDR(png, info, header[0], header[1], screenColours ? 8 : 1, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    if (screenColours) {
      for (int c = 0; c < 16; ++c)
        palette[c] = {kScreenPalette[c][0], kScreenPalette[c][1], kScreenPalette[c][2]};
    } else {
      palette[0] = {0xFF, 0xFF, 0xFF};  // paper
      palette[1] = {0x00, 0x00, 0x00};  // ink
    }
    png_set_PLTE(png, info, palette, screenColours ? 16 : 2);
    png_write_info(png, info);
  } else if (!last) {
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), data, length);
  } else {
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  }
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

PngSink::PngSink(std::string name, const PictureOptions& picture, WORD paperWidth, bool force,
                 std::function<void(const std::string&)> onPart)
    : name_(std::move(name)),
      picture_(picture),
      paperWidth_(paperWidth),
      force_(force),
      onPart_(std::move(onPart)) {
  parts_.push_back(std::make_unique<OutputFile>(name_, OutputKind::Png, force_));
  inParts_ = parts_.front()->writtenBeside();
}

PngSink::~PngSink() = default;

void PngSink::begin() {
  unsigned long width = static_cast<unsigned long>(paperWidth_) * picture_.scale;
  rowLength_ = 1 + (picture_.screenColours ? width : (width + 7) / 8);
  // Each screen row is a picture row with filter 0 and SCALE - 1 rows "the same as the
  // row above" (filter 2, all zero), which cost the compressor next to nothing.
  pictureRows_.assign(8ul * picture_.scale * rowLength_ + kMaxScale, 0);
  for (int ink = 0; ink < 256; ++ink) {
    BYTE* e = expand_[ink];
    std::memset(e, 0, kMaxScale);
    for (unsigned b = 0; b < 8; ++b) {
      if (!((ink >> (7 - b)) & 1)) continue;
      for (unsigned s = 0; s < picture_.scale; ++s) {
        unsigned bit = b * picture_.scale + s;
        e[bit / 8] = static_cast<BYTE>(e[bit / 8] | (0x80 >> (bit % 8)));
      }
    }
  }
  beginPart();
}

void PngSink::beginPart() {
  height_ = 0;
  compressor_ = std::make_unique<RowCompressor>(parts_.back()->shown(), rowLength_, picture_.scale);
  if (onPart_) onPart_(parts_.back()->shown());
}

static_assert(std::endian::native == std::endian::little,
              "pixels are read eight to a word, low byte first");

// One pixel row of the paper as one row of the picture, after its filter byte.
void PngSink::pack(const BYTE* pixels, BYTE* out) const {
  const unsigned scale = picture_.scale;
  if (picture_.screenColours) {
    for (WORD x = 0; x < paperWidth_; ++x) {
      for (unsigned s = 0; s < scale; ++s) *out++ = pixels[x];
    }
    return;
  }
  // Eight pixels at a time: a set bit, first pixel highest, for each that is not
  // background. Pixels past the paper's width in its last word (the screen's spare 318
  // and 319) are left out.
  constexpr unsigned long long kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr unsigned long long kBacks = 0x0101010101010101ull * BACKCOLOUR;
  for (WORD x = 0; x < paperWidth_; x += 8) {
    unsigned long long v;
    std::memcpy(&v, pixels + x, 8);
    v ^= kBacks;
    unsigned long long set = ((((v & kLow7) + kLow7) | v) >> 7) & 0x0101010101010101ull;
    BYTE ink = static_cast<BYTE>((set * 0x8040201008040201ull) >> 56);
    if (x + 8 > paperWidth_) ink = static_cast<BYTE>(ink & (0xFF << (x + 8 - paperWidth_)));
    // The whole entry, a fixed size the compiler copies inline: the bytes past SCALE
    // are zero and land on bytes written after or on the blank row below.
    std::memcpy(out, expand_[ink], kMaxScale);
    out += scale;
  }
}

void PngSink::row(const PaperRow& row) {
  const unsigned long cellRows = 8ul * picture_.scale;
  // A part that would grow past the limit ends here, at a line's end; a part written in
  // place (standard output, a device) can only be one picture.
  const unsigned long limit = picture_.splitRows;
  if (limit > 0 && height_ > 0 && height_ + cellRows > limit && parts_.back()->writtenBeside()) {
    endPart();
    parts_.push_back(
        std::make_unique<OutputFile>(partName(name_, parts_.size() + 1), OutputKind::Png, force_));
    beginPart();
  }
  BYTE* rows = pictureRows_.data();
  for (WORD y = 0; y < 8; ++y)
    pack(row.pixels + y * SCREENWIDTH, rows + y * picture_.scale * rowLength_ + 1);
  for (unsigned long r = 0; r < cellRows; ++r)
    rows[r * rowLength_] = r % picture_.scale == 0 ? 0 : 2;
  compressor_->cellRow(rows, cellRows * rowLength_);
  height_ += cellRows;
}

void PngSink::endPart() {
  FILE* spool = compressor_->finish();
  OutputFile& file = *parts_.back();
  std::vector<BYTE> held;
  auto out = [&](bool ok) {
    if (!ok) throw FileError(file.shown(), "the picture could not be made");
    file.write(held.data(), held.size());
    held.clear();
  };
  const png_uint_32 header[2] = {static_cast<png_uint_32>(paperWidth_) * picture_.scale,
                                 static_cast<png_uint_32>(height_)};
  out(pngPiece(held, header, picture_.screenColours, nullptr, 0, false));
  // The compressed rows, as they were made, in chunks of 64 KiB.
  std::vector<BYTE> chunk(65536);
  unsigned long got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), spool)) > 0)
    out(pngPiece(held, nullptr, false, chunk.data(), got, false));
  if (std::ferror(spool)) throw FileError(file.shown(), "cannot read back its temporary file");
  out(pngPiece(held, nullptr, false, nullptr, 0, true));
  compressor_.reset();
  // Done with: closed now, put in place with the others at the end.
  file.close();
}

void PngSink::end() { endPart(); }

void PngSink::finish() {
  for (auto& part : parts_) part->finish();
}

std::string PngSink::earlierParts() const {
  if (!inParts_) return {};
  unsigned long first = parts_.size() + 1;
  unsigned long last = first;
  while (kindOfFile(partName(name_, last)) == FileKind::Png) ++last;
  if (last == first) return {};
  std::string these = last == first + 1
                          ? partName(name_, first) + " is"
                          : partName(name_, first) + " to " + partName(name_, last - 1) + " are";
  std::string ours = parts_.size() == 1 ? parts_.front()->shown()
                                        : parts_.front()->shown() + " to " + parts_.back()->shown();
  return these + " left from an earlier run: this run's picture is " + ours;
}

std::vector<std::string> PngSink::written() const {
  std::vector<std::string> names;
  for (const auto& part : parts_) names.push_back(part->shown());
  return names;
}

}  // namespace zorppaper
