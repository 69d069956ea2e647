// The PNG's compression against zlib's fastest level on the same rows: a PNG that
// zorppaper wrote is read back to its filtered rows, which are then compressed both ways,
// a cell row at a time as zorppaper packs them, in rounds that alternate the two. Prints the
// bytes each makes, the median time of each and the median of the rounds' time ratios,
// and whether the stream decodes to the same rows. Under callgrind, the two functions
// chosen and fastest hold the instruction counts of each.
//   rowcompress_bench FILE.png [ROUNDS]      (1-bit pictures, as --png writes by default)
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "paper/rowcompress.h"

namespace {

struct Picture {
  unsigned long rowLength = 0;  // filter byte and pixels
  unsigned long scale = 0;      // picture rows a screen row
  std::vector<unsigned char> rows;
};

// The rows as the PNG holds them, filter bytes included: the IDAT stream inflated.
bool readPicture(const char* name, Picture& picture) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  std::vector<unsigned char> data;
  unsigned char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    data.insert(data.end(), buffer, buffer + got);
  std::fclose(file);
  auto be32 = [&](std::size_t at) {
    return static_cast<unsigned long>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 |
           data[at + 3];
  };
  std::vector<unsigned char> idat;
  unsigned long width = 0;
  for (std::size_t at = 8; at + 12 <= data.size();) {
    unsigned long length = be32(at);
    std::string type(reinterpret_cast<const char*>(&data[at + 4]), 4);
    if (type == "IHDR") width = be32(at + 8);
    if (type == "IDAT") idat.insert(idat.end(), &data[at + 8], &data[at + 8] + length);
    at += 12 + length;
  }
  picture.rowLength = 1 + (width + 7) / 8;
  picture.rows.resize(idat.size() * 1100 + 65536);
  uLongf size = picture.rows.size();
  if (width == 0 || uncompress(picture.rows.data(), &size, idat.data(), idat.size()) != Z_OK)
    return false;
  picture.rows.resize(size);
  // The scale: the rows of filter 2 (the same as above) after each row of filter 0.
  picture.scale = 1;
  while (picture.scale < picture.rows.size() / picture.rowLength &&
         picture.rows[picture.scale * picture.rowLength] == 2)
    ++picture.scale;
  return true;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// zorppaper's compressor: bytes made, and the stream into OUT.
[[gnu::noinline]] unsigned long chosen(const Picture& p, std::vector<unsigned char>& out) {
  out.clear();
  zorppaper::RowCompressor compressor;
  unsigned long group = 8 * p.scale;
  compressor.start(
      p.rowLength, 1, 0, group, p.scale,
      [&](const unsigned char* data, unsigned long n) { out.insert(out.end(), data, data + n); });
  unsigned long groups = p.rows.size() / (group * p.rowLength);
  // Each cell row copied where zorppaper packs it: into the compressor's room.
  unsigned long groupBytes = group * p.rowLength;
  for (unsigned long g = 0; g < groups; ++g) {
    unsigned char* room = compressor.next();
    std::memcpy(room, p.rows.data() + g * groupBytes, groupBytes);
    compressor.add(room);
  }
  compressor.finish();
  return out.size();
}

// zlib's fastest level, the default strategy, fed the same calls.
[[gnu::noinline]] unsigned long fastest(const Picture& p) {
  z_stream stream{};
  deflateInit(&stream, 1);
  unsigned char buffer[65536];
  unsigned long total = 0;
  unsigned long groupBytes = 8 * p.scale * p.rowLength;
  unsigned long groups = p.rows.size() / groupBytes;
  // Each cell row copied where zorppaper packed it for level 1: into a buffer of one.
  std::vector<unsigned char> cell(groupBytes);
  for (unsigned long g = 0; g <= groups; ++g) {
    if (g < groups) std::memcpy(cell.data(), p.rows.data() + g * groupBytes, groupBytes);
    stream.next_in = cell.data();
    stream.avail_in = g < groups ? static_cast<uInt>(groupBytes) : 0;
    int flush = g < groups ? Z_NO_FLUSH : Z_FINISH;
    do {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      total += sizeof buffer - stream.avail_out;
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return total;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rowcompress_bench FILE.png [ROUNDS]\n");
    return 2;
  }
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  Picture picture;
  if (!readPicture(argv[1], picture)) {
    std::fprintf(stderr, "rowcompress_bench: %s: not a PNG this can read\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> stream;
  std::vector<double> ours, level1, ratios;
  unsigned long ourBytes = 0;
  unsigned long level1Bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t = std::chrono::steady_clock::now();
    ourBytes = chosen(picture, stream);
    ours.push_back(seconds(t));
    t = std::chrono::steady_clock::now();
    level1Bytes = fastest(picture);
    level1.push_back(seconds(t));
    ratios.push_back(ours.back() / level1.back());
  }
  std::vector<unsigned char> back(picture.rows.size());
  uLongf size = back.size();
  bool same = uncompress(back.data(), &size, stream.data(), stream.size()) == Z_OK &&
              size == picture.rows.size() && back == picture.rows;
  std::printf(
      "rows %lu bytes; chosen %lu bytes, %.4f s; level 1 %lu bytes, %.4f s; size %.3f, time %.2f "
      "(median of %d pairs); rows %s\n",
      static_cast<unsigned long>(picture.rows.size()), ourBytes, median(ours), level1Bytes,
      median(level1), static_cast<double>(ourBytes) / static_cast<double>(level1Bytes),
      median(ratios), rounds, same ? "the same" : "DIFFERENT");
  return same ? 0 : 1;
}
