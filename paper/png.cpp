// The PNG sink: the paper as one picture, 1-bit (dark on white) or 8-bit indexed with
// the screen's palette (--screen-colours), each screen pixel SCALE x SCALE.
//
// A PNG names its height before its pixels, and the height is known only at the end
// of the log. So the rows are filtered and compressed as they come, into an unnamed
// temporary file, and at the end the header, the palette and that compressed stream go
// out as the PNG. Memory stays the same however long the log.
#include <png.h>
#include <zlib.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "paper/zorppaper.h"

namespace zorppaper {

namespace {

constexpr unsigned long ROWMAX = 1 + SCREENPAPERWIDTH * MAXSCALE;  // filter byte and pixels
constexpr unsigned long ZBUFFERSIZE = 65536;

// The picture rows of one cell row, end to end, each its filter byte first; the 1-bit
// packing writes zeros up to MAXSCALE bytes past a row's end, into the next row's filter
// byte (set again after) and the blank rows of a scale above 1 (which stay zero).
BYTE PICTUREROWS[8 * MAXSCALE * ROWMAX + MAXSCALE];
BYTE ZBUFFER[ZBUFFERSIZE];
BYTE EXPAND[256][MAXSCALE];  // 1-bit: 8 ink bits, each SCALE times
z_stream ZSTREAM;
FILE* SPOOL;
unsigned long ROWLENGTH;
unsigned long HEIGHT;

// Runs only (Z_RLE) is the smaller and quicker on rows of dots, but it cannot refer back
// to a row drawn earlier; where the same cell rows come again and again (a printout
// repeated within the compressor's 32 KiB window), the fastest level's matcher finds
// them and is many times smaller. So each cell row's packed dots are hashed and kept for
// as many cell rows as the window holds, and the stream switches to the fastest level
// after two repeated cell rows in a row, back to runs at the first that is not repeated.
// Nearly blank rows (INKLESS words of eight bytes with ink or fewer, as a plot's axis
// alone) keep the current mode: both do well on them, and each switch costs a block.
// The choice moves no pixel.
constexpr unsigned long WINDOWUSE = 32768 - 262;  // what a match may reach back
constexpr int RECENTMAX = 64;
constexpr unsigned long INKLESS = 8;
unsigned long long RECENT[RECENTMAX];
int RECENTCOUNT;
int RECENTHEAD;
int REPEATS;
int STRATEGY;

// The screen's colours by frame-buffer value: 0 black, 7 light grey, 15 white.
constexpr BYTE SCREENPALETTE[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

[[noreturn]] void SPOOLFAILED() {
  GIVEUP(OUTPUTS[PNGOUTPUT].NAME, ": cannot write its temporary file in /tmp");
}

void DRAIN(int FLUSH) {
  do {
    ZSTREAM.next_out = ZBUFFER;
    ZSTREAM.avail_out = ZBUFFERSIZE;
    deflate(&ZSTREAM, FLUSH);
    unsigned long HAVE = ZBUFFERSIZE - ZSTREAM.avail_out;
    if (HAVE > 0 && std::fwrite(ZBUFFER, 1, HAVE, SPOOL) != HAVE) SPOOLFAILED();
  } while (ZSTREAM.avail_out == 0);
}

void COMPRESS(const BYTE* DATA, unsigned long LENGTH) {
  ZSTREAM.next_in = const_cast<BYTE*>(DATA);
  ZSTREAM.avail_in = static_cast<uInt>(LENGTH);
  DRAIN(Z_NO_FLUSH);
}

static_assert(std::endian::native == std::endian::little,
              "pixels are read eight to a word, low byte first");

// One pixel row of the screen (318 bytes) as one row of the picture, after its filter byte.
void PACK(const BYTE* PIXELS, BYTE* OUT) {
  if (SCREENCOLOURS) {
    for (WORD X = 0; X < PAPERWIDTH; ++X) {
      for (WORD S = 0; S < SCALE; ++S) *OUT++ = PIXELS[X];
    }
    return;
  }
  // Eight pixels at a time: a set bit, first pixel highest, for each that is not
  // background. Pixels past the paper's width in its last word (the screen's spare 318
  // and 319) are left out.
  constexpr unsigned long long LOW7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr unsigned long long BACKS = 0x0101010101010101ull * BACKCOLOUR;
  for (WORD X = 0; X < PAPERWIDTH; X += 8) {
    unsigned long long V;
    std::memcpy(&V, PIXELS + X, 8);
    V ^= BACKS;
    unsigned long long SET = ((((V & LOW7) + LOW7) | V) >> 7) & 0x0101010101010101ull;
    BYTE INK = static_cast<BYTE>((SET * 0x8040201008040201ull) >> 56);
    if (X + 8 > PAPERWIDTH) INK = static_cast<BYTE>(INK & (0xFF << (X + 8 - PAPERWIDTH)));
    // The whole entry, a fixed size the compiler copies inline: the bytes past SCALE
    // are zero and land on bytes written after or on the blank row below.
    std::memcpy(OUT, EXPAND[INK], MAXSCALE);
    OUT += SCALE;
  }
}

// A digest of the cell row's packed rows, and how many of their words hold ink.
unsigned long long DIGEST(unsigned long& INK) {
  unsigned long long H = 0x9E3779B97F4A7C15ull;
  INK = 0;
  unsigned long LENGTH = ROWLENGTH - 1;
  for (WORD Y = 0; Y < 8; ++Y) {
    const BYTE* P = PICTUREROWS + Y * SCALE * ROWLENGTH + 1;
    unsigned long I = 0;
    for (; I + 8 <= LENGTH; I += 8) {
      unsigned long long V;
      std::memcpy(&V, P + I, 8);
      INK += V != 0;
      H = (std::rotl(H, 23) ^ V) * 0xFF51AFD7ED558CCDull;
    }
    for (; I < LENGTH; ++I) {
      INK += P[I] != 0;
      H = (std::rotl(H, 23) ^ P[I]) * 0xFF51AFD7ED558CCDull;
    }
  }
  return H;
}

// Runs, or the fastest level where the cell rows repeat (above).
void CHOOSESTRATEGY() {
  if (RECENTCOUNT == 0) return;  // not one cell row fits in the window
  unsigned long INK;
  unsigned long long H = DIGEST(INK);
  if (INK <= INKLESS) return;
  bool REPEATED = false;
  for (int K = 0; K < RECENTCOUNT; ++K) REPEATED = REPEATED || RECENT[K] == H;
  RECENT[RECENTHEAD] = H;
  RECENTHEAD = (RECENTHEAD + 1) % RECENTCOUNT;
  REPEATS = REPEATED ? REPEATS + 1 : 0;
  int WANT = REPEATS >= (STRATEGY == Z_RLE ? 2 : 1) ? Z_DEFAULT_STRATEGY : Z_RLE;
  if (WANT == STRATEGY) return;
  // The switch ends a block; what it emits goes to the spool like any other output.
  ZSTREAM.avail_in = 0;
  ZSTREAM.next_out = ZBUFFER;
  ZSTREAM.avail_out = ZBUFFERSIZE;
  if (deflateParams(&ZSTREAM, 1, WANT) == Z_OK) STRATEGY = WANT;
  unsigned long HAVE = ZBUFFERSIZE - ZSTREAM.avail_out;
  if (HAVE > 0 && std::fwrite(ZBUFFER, 1, HAVE, SPOOL) != HAVE) SPOOLFAILED();
}

[[noreturn]] void PNGFAILED(png_structp, png_const_charp MESSAGE) {
  GIVEUP(OUTPUTS[PNGOUTPUT].NAME, ": ", MESSAGE);
}

void PNGWRITE(png_structp, png_bytep DATA, png_size_t LENGTH) {
  WRITEOUTPUT(PNGOUTPUT, DATA, LENGTH);
}

void PNGFLUSH(png_structp) {}

}  // namespace

void STARTPNG() {
  unsigned long WIDTH = static_cast<unsigned long>(PAPERWIDTH) * SCALE;
  ROWLENGTH = 1 + (SCREENCOLOURS ? WIDTH : (WIDTH + 7) / 8);
  // Each screen row is a picture row with filter 0 and SCALE - 1 rows "the same as the
  // row above" (filter 2, all zero), which cost the compressor next to nothing.
  std::memset(PICTUREROWS, 0, sizeof PICTUREROWS);
  for (int INK = 0; INK < 256; ++INK) {
    BYTE* E = EXPAND[INK];
    std::memset(E, 0, MAXSCALE);
    for (int B = 0; B < 8; ++B) {
      if (!((INK >> (7 - B)) & 1)) continue;
      for (int S = 0; S < SCALE; ++S) {
        int BIT = B * SCALE + S;
        E[BIT / 8] = static_cast<BYTE>(E[BIT / 8] | (0x80 >> (BIT % 8)));
      }
    }
  }
  HEIGHT = 0;
  SPOOL = std::tmpfile();
  if (!SPOOL) SPOOLFAILED();
  std::memset(&ZSTREAM, 0, sizeof ZSTREAM);
  // Runs only (Z_RLE) to start: rows of dots are mostly runs of paper, and the rows a
  // scale repeats are runs of zeros after their filter byte. Measured on printouts of
  // text, of plots and of both, it gives smaller files than the fastest level in less
  // time; the higher levels cost more than the whole replay.
  if (deflateInit2(&ZSTREAM, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
    GIVEUP(OUTPUTS[PNGOUTPUT].NAME, ": the compressor did not start");
  STRATEGY = Z_RLE;
  REPEATS = 0;
  RECENTHEAD = 0;
  unsigned long CELLBYTES = 8ul * SCALE * ROWLENGTH;
  RECENTCOUNT = static_cast<int>(WINDOWUSE / CELLBYTES);
  if (RECENTCOUNT > 0) --RECENTCOUNT;  // the repeat must lie wholly inside the window
  if (RECENTCOUNT > RECENTMAX) RECENTCOUNT = RECENTMAX;
  std::memset(RECENT, 0, sizeof RECENT);
}

void PNGROW(const BYTE* ROW) {
  for (WORD Y = 0; Y < 8; ++Y) PACK(ROW + Y * SCREENWIDTH, PICTUREROWS + Y * SCALE * ROWLENGTH + 1);
  for (WORD R = 0; R < 8 * SCALE; ++R) PICTUREROWS[R * ROWLENGTH] = R % SCALE == 0 ? 0 : 2;
  CHOOSESTRATEGY();
  COMPRESS(PICTUREROWS, 8ul * SCALE * ROWLENGTH);
  HEIGHT += 8ul * SCALE;
}

void ENDPNG() {
  ZSTREAM.avail_in = 0;
  DRAIN(Z_FINISH);
  deflateEnd(&ZSTREAM);
  if (std::fflush(SPOOL) != 0) SPOOLFAILED();
  std::rewind(SPOOL);

  png_structp PNG = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGFAILED, nullptr);
  png_infop INFO = png_create_info_struct(PNG);
  png_set_write_fn(PNG, nullptr, PNGWRITE, PNGFLUSH);
  png_set_user_limits(PNG, 0x7FFFFFFF, 0x7FFFFFFF);
  png_uint_32 WIDTH = static_cast<png_uint_32>(PAPERWIDTH) * SCALE;
  png_set_IHDR(PNG, INFO, WIDTH, static_cast<png_uint_32>(HEIGHT), SCREENCOLOURS ? 8 : 1,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color PALETTE[16];
  if (SCREENCOLOURS) {
    for (int C = 0; C < 16; ++C)
      PALETTE[C] = {SCREENPALETTE[C][0], SCREENPALETTE[C][1], SCREENPALETTE[C][2]};
  } else {
    PALETTE[0] = {0xFF, 0xFF, 0xFF};  // paper
    PALETTE[1] = {0x00, 0x00, 0x00};  // ink
  }
  png_set_PLTE(PNG, INFO, PALETTE, SCREENCOLOURS ? 16 : 2);
  png_write_info(PNG, INFO);
  // The compressed rows, as they were made, in chunks of the buffer's size.
  unsigned long GOT;
  while ((GOT = std::fread(ZBUFFER, 1, ZBUFFERSIZE, SPOOL)) > 0) {
    png_write_chunk(PNG, reinterpret_cast<png_const_bytep>("IDAT"), ZBUFFER, GOT);
  }
  if (std::ferror(SPOOL)) GIVEUP(OUTPUTS[PNGOUTPUT].NAME, ": cannot read back its temporary file");
  png_write_chunk(PNG, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  png_destroy_write_struct(&PNG, &INFO);
  std::fclose(SPOOL);
  SPOOL = nullptr;
}

}  // namespace zorppaper
