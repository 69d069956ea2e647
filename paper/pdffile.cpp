/*
 * Writes a PDF front to back through one output buffer, keeping only a running byte count and
 * leaving each object's offset in a temporary file until the closing table needs it. PDFBEGIN must
 * come first and PDFEND last, since they set up and release the compressors and that file. Stream
 * data passes through a shared buffer: PDFCOMPRESS fills it, and PDFSTREAM has to write it out
 * before the next PDFCOMPRESS overwrites it.
 */
#include "paper/pdffile.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "paper/zorppaper.h"

namespace zorppaper {

namespace {

// Larger than the largest input because PDFCOMPRESS offers this room once and gives up if the
// stream does not end within it.
constexpr unsigned long STREAMBYTES = PDFSTREAMMOST + PDFSTREAMMOST / 8 + 4096;  // compressed

// What goes out: a buffer in front of the output, and the bytes written so far.
BYTE OUT[65536];
unsigned long OUTLENGTH;
// Includes bytes still waiting in OUT, so it is the file offset of the next byte.
unsigned long long WRITTEN;
BYTE STREAM[STREAMBYTES];
z_stream COMPRESSORS[2];
FILE* OFFSETS;  // the cross-reference entry of each object, 20 bytes apart

[[noreturn]] void OFFSETSFAILED() {
  GIVEUP(OUTPUTS[PDFOUTPUT].NAME, ": cannot write its temporary file in /tmp");
}

void FLUSHOUT() {
  if (OUTLENGTH > 0) WRITEOUTPUT(PDFOUTPUT, OUT, OUTLENGTH);
  OUTLENGTH = 0;
}

}  // namespace

void PDFBEGIN() {
  OUTLENGTH = 0;
  WRITTEN = 0;
  OFFSETS = std::tmpfile();
  if (!OFFSETS) OFFSETSFAILED();
  // Zeroed allocator fields make zlib use its own allocation functions.
  std::memset(COMPRESSORS, 0, sizeof COMPRESSORS);
  if (deflateInit(&COMPRESSORS[PDFTEXT], 1) != Z_OK ||
      deflateInit2(&COMPRESSORS[PDFIMAGE], 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
    GIVEUP(OUTPUTS[PDFOUTPUT].NAME, ": the compressor did not start");
  PDFPRINT("%%PDF-1.4\n%%\xE2\xE3\xCF\xD3\n");
}

void PDFPUT(const void* DATA, unsigned long LENGTH) {
  const BYTE* P = static_cast<const BYTE*>(DATA);
  WRITTEN += LENGTH;
  while (LENGTH > 0) {
    if (OUTLENGTH == sizeof OUT) FLUSHOUT();
    unsigned long N = sizeof OUT - OUTLENGTH;
    if (N > LENGTH) N = LENGTH;
    std::memcpy(OUT + OUTLENGTH, P, N);
    OUTLENGTH += N;
    P += N;
    LENGTH -= N;
  }
}

// One call may format at most 1023 characters, as N is the length wanted, not the length stored.
void PDFPRINT(const char* FORMAT, ...) {
  char LINE[1024];
  va_list ARGS;
  va_start(ARGS, FORMAT);
  int N = std::vsnprintf(LINE, sizeof LINE, FORMAT, ARGS);
  va_end(ARGS);
  PDFPUT(LINE, static_cast<unsigned long>(N));
}

// The fixed six decimals guarantee a point that stops the stripping of zeros: 612.000000 becomes
// 612, and 595.276000 becomes 595.276.
const char* PDFPOINTS(double VALUE, char (&BUFFER)[32]) {
  std::snprintf(BUFFER, sizeof BUFFER, "%.6f", VALUE);
  char* END = BUFFER + std::strlen(BUFFER);
  while (END[-1] == '0') *--END = 0;
  if (END[-1] == '.') *--END = 0;
  return BUFFER;
}

void PDFOBJECT(unsigned long NUMBER) {
  char ENTRY[21];
  std::snprintf(ENTRY, sizeof ENTRY, "%010llu 00000 n \n", WRITTEN);
  // Seeking to the object's own slot lets objects be written in any order, such as the page list
  // after its pages.
  if (std::fseek(OFFSETS, static_cast<long>(20 * NUMBER), SEEK_SET) != 0 ||
      std::fwrite(ENTRY, 1, 20, OFFSETS) != 20)
    OFFSETSFAILED();
  PDFPRINT("%lu 0 obj\n", NUMBER);
}

unsigned long PDFCOMPRESS(PDFCOMPRESSOR WHICH, const void* A, unsigned long ALENGTH, const void* B,
                          unsigned long BLENGTH) {
  z_stream& ZSTREAM = COMPRESSORS[WHICH];
  deflateReset(&ZSTREAM);
  ZSTREAM.next_out = STREAM;
  ZSTREAM.avail_out = STREAMBYTES;
  ZSTREAM.next_in = static_cast<Bytef*>(const_cast<void*>(A));
  ZSTREAM.avail_in = static_cast<uInt>(ALENGTH);
  // This call must consume all of A, because next_in is then pointed at B to continue the same
  // stream.
  deflate(&ZSTREAM, Z_NO_FLUSH);
  ZSTREAM.next_in = static_cast<Bytef*>(const_cast<void*>(B));
  ZSTREAM.avail_in = static_cast<uInt>(BLENGTH);
  if (deflate(&ZSTREAM, Z_FINISH) != Z_STREAM_END)
    GIVEUP(OUTPUTS[PDFOUTPUT].NAME, ": the compressor failed");
  return STREAMBYTES - ZSTREAM.avail_out;
}

void PDFSTREAM(unsigned long NUMBER, const char* DICTIONARY, unsigned long LENGTH) {
  PDFOBJECT(NUMBER);
  PDFPRINT("<< %s/Filter /FlateDecode /Length %lu >>\nstream\n", DICTIONARY, LENGTH);
  PDFPUT(STREAM, LENGTH);
  PDFPRINT("\nendstream\nendobj\n");
}

// Codes above FFFF become a surrogate pair: 1F600 less 10000 is F600, giving D83D and DE00. The
// result is 4 or 8 digits.
int PDFUTF16(unsigned long CODE, char (&HEX)[9]) {
  if (CODE < 0x10000) return std::snprintf(HEX, sizeof HEX, "%04lX", CODE);
  CODE -= 0x10000;
  return std::snprintf(HEX, sizeof HEX, "%04lX%04lX", 0xD800 + (CODE >> 10),
                       0xDC00 + (CODE & 0x3FF));
}

void PDFTEXTSTRING(std::string_view UTF8) {
  PDFPRINT("<FEFF");
  for (std::size_t I = 0; I < UTF8.size();) {
    BYTE LEAD = static_cast<BYTE>(UTF8[I]);
    int MORE = LEAD < 0x80             ? 0
               : (LEAD & 0xE0) == 0xC0 ? 1
               : (LEAD & 0xF0) == 0xE0 ? 2
               : (LEAD & 0xF8) == 0xF0 ? 3
                                       : -1;
    unsigned long CODE = MORE == 0   ? LEAD
                         : MORE == 1 ? LEAD & 0x1F
                         : MORE == 2 ? LEAD & 0x0F
                                     : LEAD & 0x07;
    bool GOOD = MORE >= 0 && I + MORE < UTF8.size();
    for (int K = 1; GOOD && K <= MORE; ++K) {
      BYTE NEXT = static_cast<BYTE>(UTF8[I + K]);
      GOOD = (NEXT & 0xC0) == 0x80;
      CODE = (CODE << 6) | (NEXT & 0x3F);
    }
    // A malformed sequence yields one replacement character and skips only its first byte, so
    // decoding resumes at the next.
    if (!GOOD || CODE > 0x10FFFF || (CODE >= 0xD800 && CODE < 0xE000)) {
      CODE = 0xFFFD;
      MORE = 0;
    }
    I += static_cast<std::size_t>(MORE) + 1;
    char HEX[9];
    PDFPUT(HEX, static_cast<unsigned long>(PDFUTF16(CODE, HEX)));
  }
  PDFPRINT(">");
}

// OBJECTS counts object 0, and every number from 1 below it must have gone through PDFOBJECT, or
// its slot holds no valid entry.
void PDFEND(unsigned long OBJECTS, unsigned long ROOT, unsigned long INFO) {
  deflateEnd(&COMPRESSORS[PDFTEXT]);
  deflateEnd(&COMPRESSORS[PDFIMAGE]);
  // The cross-reference table: object 0, then each object's entry as it was kept.
  unsigned long long TABLE = WRITTEN;
  PDFPRINT("xref\n0 %lu\n0000000000 65535 f \n", OBJECTS);
  // The stream turns from writing to reading here, which needs the flush and seek; slot 0 is
  // skipped because its entry was just printed.
  if (std::fflush(OFFSETS) != 0 || std::fseek(OFFSETS, 20, SEEK_SET) != 0) OFFSETSFAILED();
  for (unsigned long LEFT = (OBJECTS - 1) * 20; LEFT > 0;) {
    if (OUTLENGTH == sizeof OUT) FLUSHOUT();
    unsigned long N = sizeof OUT - OUTLENGTH;
    if (N > LEFT) N = LEFT;
    if (std::fread(OUT + OUTLENGTH, 1, N, OFFSETS) != N)
      GIVEUP(OUTPUTS[PDFOUTPUT].NAME, ": cannot read back its temporary file");
    OUTLENGTH += N;
    WRITTEN += N;
    LEFT -= N;
  }
  std::fclose(OFFSETS);
  OFFSETS = nullptr;
  PDFPRINT("trailer\n<< /Size %lu /Root %lu 0 R /Info %lu 0 R >>\nstartxref\n%llu\n%%%%EOF\n",
           OBJECTS, ROOT, INFO, TABLE);
  FLUSHOUT();
}

}  // namespace zorppaper
