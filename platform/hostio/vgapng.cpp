/*
 * Turns the mode 13h screen into an indexed PNG, so the video memory bytes go out as palette
 * indices and need no colour conversion. The palette is computed once at start-up, and its 256
 * entries go into the PNG's own colour table. The routine that picks an unused file name creates
 * that file first, then lets the plain writer open it again by name and fill it.
 */
#include "platform/hostio/vgapng.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/screen.h"

namespace platform {

namespace {

constexpr int kWidth = SCREENWIDTH;
constexpr int kHeight = SCREENHEIGHT;

// The default VGA palette of mode 13h: the 16 EGA colours, a 16-step grey ramp, then
// 9 groups of 24 hues (three intensities, each in three saturations), then 8 black.
std::array<std::uint32_t, 256> buildPalette() {
  std::array<std::uint32_t, 256> p{};
  static constexpr std::uint32_t kEga[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  // DAC levels have 6 bits (0 to 63); the division truncates, so 47 gives 190.
  auto dac = [](int v) { return static_cast<std::uint32_t>(v * 255 / 63); };
  for (int i = 0; i < 16; ++i) p[i] = kEga[i];
  static constexpr int kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  // The multiplication copies one byte into all three channels: level 20 gives 80, so the entry is
  // 0x505050.
  for (int i = 0; i < 16; ++i) p[16 + i] = dac(kGrey[i]) * 0x010101u;
  // Each group's five DAC levels, from its low (unsaturated) to its high value.
  static constexpr int kRamps[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int index = 32;
  for (const auto& ramp : kRamps) {
    const int lo = ramp[0];
    const int hi = ramp[4];
    for (int h = 0; h < 24; ++h) {
      // Four steps make one of the six edges of the hue circle; the fifth level is left to the
      // start of the next edge. In the first group h = 5 has down = 47, so entry 37 is 0xFF00BE.
      int up = ramp[h % 4];        // rising edge
      int down = ramp[4 - h % 4];  // falling edge
      int r = lo, g = lo, b = lo;
      switch (h / 4) {
        case 0:
          r = up;
          b = hi;
          break;  // blue to magenta
        case 1:
          r = hi;
          b = down;
          break;  // magenta to red
        case 2:
          r = hi;
          g = up;
          break;  // red to yellow
        case 3:
          r = down;
          g = hi;
          break;  // yellow to green
        case 4:
          g = hi;
          b = up;
          break;  // green to cyan
        default:
          g = down;
          b = hi;
          break;  // cyan to blue
      }
      p[index++] = dac(r) << 16 | dac(g) << 8 | dac(b);
    }
  }
  // The groups end at entry 247; 248 to 255 keep the zeros they began with, which is black.
  return p;
}

}  // namespace

const std::array<std::uint32_t, 256> kVgaPalette = buildPalette();

bool writeScreenshot(const char* path, const BYTE* videoMemory, int scale) {
  scale = std::max(scale, 1);
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth * scale, kHeight * scale, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i].red = static_cast<png_byte>(kVgaPalette[i] >> 16);
    colours[i].green = static_cast<png_byte>(kVgaPalette[i] >> 8);
    colours[i].blue = static_cast<png_byte>(kVgaPalette[i]);
  }
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(kWidth * scale));
  for (int y = 0; y < kHeight; ++y) {
    // At scale 3, columns 0 to 2 all take pixel 0, and the finished row is then written three
    // times.
    for (int x = 0; x < kWidth * scale; ++x)
      row[static_cast<std::size_t>(x)] = videoMemory[y * kWidth + x / scale];
    for (int repeat = 0; repeat < scale; ++repeat) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Closing flushes what stdio still buffers, so a full disk may show up only here.
  return std::fclose(file) == 0;
}

bool writeNewScreenshot(std::string& path, const BYTE* videoMemory) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: `shots.d/screen` has no extension, and the
  // number goes at its end.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
  const std::string stem = path.substr(0, dot);
  const std::string extension = path.substr(dot);
  for (int n = 1; n < 100000; ++n) {
    std::string name = n == 1 ? path : stem + "-" + std::to_string(n) + extension;
    // Taking the name with O_EXCL keeps two programs in one directory apart too.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a taken name is worth trying another number; a missing directory, say, would fail for
      // each of them.
      if (errno == EEXIST) continue;
      return false;
    }
    ::close(fd);
    path = name;
    return writeScreenshot(path.c_str(), videoMemory);
  }
  return false;
}

}  // namespace platform
