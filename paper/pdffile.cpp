#include "paper/pdffile.h"

#include <cstdarg>
#include <cstring>

namespace zorppaper {

namespace {

constexpr unsigned long kOutBytes = 65536;
constexpr unsigned long kStreamBytes = kPdfStreamMost + kPdfStreamMost / 8 + 4096;  // compressed

}  // namespace

PdfFile::PdfFile(OutputFile& out) : out_(out), stream_(kStreamBytes) {
  buffer_.reserve(kOutBytes);
  offsets_ = std::tmpfile();
  if (!offsets_) offsetsFailed();
  if (deflateInit(&textCompressor_, 1) != Z_OK)
    throw FileError(out_.shown(), "the compressor did not start");
  started_ = true;
  print("%%PDF-1.4\n%%\xE2\xE3\xCF\xD3\n");
}

PdfFile::~PdfFile() {
  if (started_) deflateEnd(&textCompressor_);
  if (offsets_) std::fclose(offsets_);
}

void PdfFile::offsetsFailed() const {
  throw FileError(out_.shown(), "cannot write its temporary file in /tmp");
}

void PdfFile::flushOut() {
  if (!buffer_.empty()) out_.write(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void PdfFile::put(const void* data, unsigned long length) {
  const BYTE* p = static_cast<const BYTE*>(data);
  written_ += length;
  while (length > 0) {
    if (buffer_.size() == kOutBytes) flushOut();
    unsigned long n = kOutBytes - buffer_.size();
    if (n > length) n = length;
    buffer_.insert(buffer_.end(), p, p + n);
    p += n;
    length -= n;
  }
}

void PdfFile::print(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  put(line, static_cast<unsigned long>(n));
}

const char* pdfPoints(double value, char (&buffer)[32]) {
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  char* end = buffer + std::strlen(buffer);
  while (end[-1] == '0') *--end = 0;
  if (end[-1] == '.') *--end = 0;
  return buffer;
}

void PdfFile::object(unsigned long number) {
  char entry[21];
  std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", written_);
  if (std::fseek(offsets_, static_cast<long>(20 * number), SEEK_SET) != 0 ||
      std::fwrite(entry, 1, 20, offsets_) != 20)
    offsetsFailed();
  print("%lu 0 obj\n", number);
}

unsigned long PdfFile::compress(const void* a, unsigned long aLength, const void* b,
                                unsigned long bLength) {
  z_stream& z = textCompressor_;
  deflateReset(&z);
  z.next_out = stream_.data();
  z.avail_out = kStreamBytes;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(a));
  z.avail_in = static_cast<uInt>(aLength);
  deflate(&z, Z_NO_FLUSH);
  z.next_in = static_cast<Bytef*>(const_cast<void*>(b));
  z.avail_in = static_cast<uInt>(bLength);
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw FileError(out_.shown(), "the compressor failed");
  return kStreamBytes - z.avail_out;
}

unsigned long PdfFile::compressRows(const BYTE* rows, unsigned long length, unsigned long count) {
  streamLength_ = 0;
  auto put = [this](const BYTE* data, unsigned long n) {
    if (streamLength_ + n > kStreamBytes) throw FileError(out_.shown(), "the compressor failed");
    std::memcpy(stream_.data() + streamLength_, data, n);
    streamLength_ += n;
  };
  if (!rowCompressor_.start(length, 0, 0, 8, 1, put))
    throw FileError(out_.shown(), "the compressor did not start");
  rowCompressor_.compress(rows, count / 8);
  rowCompressor_.finish();
  return streamLength_;
}

void PdfFile::stream(unsigned long number, const char* dictionary, unsigned long length) {
  object(number);
  print("<< %s/Filter /FlateDecode /Length %lu >>\nstream\n", dictionary, length);
  put(stream_.data(), length);
  print("\nendstream\nendobj\n");
}

int pdfUtf16(unsigned long code, char (&hex)[9]) {
  if (code < 0x10000) return std::snprintf(hex, sizeof hex, "%04lX", code);
  code -= 0x10000;
  return std::snprintf(hex, sizeof hex, "%04lX%04lX", 0xD800 + (code >> 10),
                       0xDC00 + (code & 0x3FF));
}

void PdfFile::textString(std::string_view utf8) {
  print("<FEFF");
  for (std::size_t i = 0; i < utf8.size();) {
    BYTE lead = static_cast<BYTE>(utf8[i]);
    int more = lead < 0x80             ? 0
               : (lead & 0xE0) == 0xC0 ? 1
               : (lead & 0xF0) == 0xE0 ? 2
               : (lead & 0xF8) == 0xF0 ? 3
                                       : -1;
    unsigned long code = more == 0   ? lead
                         : more == 1 ? lead & 0x1F
                         : more == 2 ? lead & 0x0F
                                     : lead & 0x07;
    bool good = more >= 0 && i + more < utf8.size();
    for (int k = 1; good && k <= more; ++k) {
      BYTE next = static_cast<BYTE>(utf8[i + k]);
      good = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!good || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
      code = 0xFFFD;
      more = 0;
    }
    i += static_cast<std::size_t>(more) + 1;
    char hex[9];
    put(hex, static_cast<unsigned long>(pdfUtf16(code, hex)));
  }
  print(">");
}

void PdfFile::end(unsigned long objects, unsigned long root, unsigned long info) {
  // The cross-reference table: object 0, then each object's entry as it was kept.
  unsigned long long table = written_;
  print("xref\n0 %lu\n0000000000 65535 f \n", objects);
  if (std::fflush(offsets_) != 0 || std::fseek(offsets_, 20, SEEK_SET) != 0) offsetsFailed();
  std::vector<BYTE> entries(kOutBytes);
  for (unsigned long left = (objects - 1) * 20; left > 0;) {
    unsigned long n = left < kOutBytes ? left : kOutBytes;
    if (std::fread(entries.data(), 1, n, offsets_) != n)
      throw FileError(out_.shown(), "cannot read back its temporary file");
    put(entries.data(), n);
    left -= n;
  }
  print("trailer\n<< /Size %lu /Root %lu 0 R /Info %lu 0 R >>\nstartxref\n%llu\n%%%%EOF\n", objects,
        root, info, table);
  flushOut();
}

}  // namespace zorppaper
