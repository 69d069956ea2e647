#include "paper/png.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <utility>

#include "paper/filekinds.h"
#include "paper/rowcompress.h"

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
  compressor_ = std::make_unique<RowCompressor>();
  beginPart();
}

// Each part is a stream of its own, compressed as the rows come into an unnamed
// temporary file.
void PngSink::beginPart() {
  height_ = 0;
  const std::string shown = parts_.back()->shown();
  spool_.reset(std::tmpfile());
  if (!spool_) throw FileError(shown, "cannot write its temporary file in /tmp");
  auto toSpool = [this, shown](const BYTE* data, unsigned long length) {
    if (std::fwrite(data, 1, length, spool_.get()) != length)
      throw FileError(shown, "cannot write its temporary file in /tmp");
  };
  if (!compressor_->start(rowLength_, 1, picture_.screenColours ? BACKCOLOUR : 0,
                          8ul * picture_.scale, picture_.scale, toSpool))
    throw FileError(shown, "the compressor did not start");
  if (onPart_) onPart_(shown);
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
  // The picture rows of the cell row go end to end, each its filter byte first, straight
  // into the compressor's room for them (zero to start with). Each screen row is a picture
  // row with filter 0 and SCALE - 1 rows "the same as the row above" (filter 2, all zero),
  // which cost the compressor next to nothing. The 1-bit packing writes zeros up to
  // kMaxScale bytes past a row's end, into the next row's filter byte (set again after),
  // the blank rows of a scale above 1 (which stay zero) or the room's spare bytes.
  static_assert(kMaxScale <= RowCompressor::kSpare);
  BYTE* rows = compressor_->next();
  for (WORD y = 0; y < 8; ++y)
    pack(row.pixels + y * SCREENWIDTH, rows + y * picture_.scale * rowLength_ + 1);
  for (unsigned long r = 0; r < cellRows; ++r)
    rows[r * rowLength_] = r % picture_.scale == 0 ? 0 : 2;
  compressor_->add(rows);
  height_ += cellRows;
}

void PngSink::endPart() {
  OutputFile& file = *parts_.back();
  compressor_->finish();
  std::FILE* spool = spool_.get();
  if (std::fflush(spool) != 0)
    throw FileError(file.shown(), "cannot write its temporary file in /tmp");
  std::rewind(spool);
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
  spool_.reset();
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
