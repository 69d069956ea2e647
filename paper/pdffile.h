// Writing a PDF file object by object into its output, so that memory stays the same
// however long it grows: what goes out passes one buffer, and the offset of each object,
// which the cross-reference table at the end needs, is kept in an unnamed temporary file.
#pragma once
#include <zlib.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "paper/outputfile.h"
#include "paper/rowcompress.h"
#include "platform/types.h"

namespace zorppaper {

// The most one stream holds before it is compressed.
constexpr unsigned long kPdfStreamMost = 2ul * 400 * 256 + 1024;

class PdfFile {
 public:
  // Starts the file: its header line, no objects yet, the compressors ready.
  explicit PdfFile(OutputFile& out);
  ~PdfFile();
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  void put(const void* data, unsigned long length);
  [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);
  // Object NUMBER starts here.
  void object(unsigned long number);
  // Compresses the pieces (B may be null) at zlib's fastest level into the stream buffer:
  // its length. For text.
  unsigned long compress(const void* a, unsigned long aLength, const void* b = nullptr,
                         unsigned long bLength = 0);
  // Compresses COUNT rows of dots of LENGTH bytes each (a mask), 8 to a cell row, into the
  // stream buffer: its length. Runs, or the fastest level where rows repeat
  // (rowcompress.h), so that a printout repeated within a page stays small.
  unsigned long compressRows(const BYTE* rows, unsigned long length, unsigned long count);
  // Object NUMBER: a stream of what compress() or compressRows() left in the buffer,
  // LENGTH bytes, with the entries DICTIONARY (each followed by a blank) before its
  // filter and length.
  void stream(unsigned long number, const char* dictionary, unsigned long length);
  // A text string: UTF-16 with its byte-order mark, in hex, from UTF-8 (a byte that starts
  // no character reads as U+FFFD).
  void textString(std::string_view utf8);
  // Ends the file: the cross-reference table of objects 1 to OBJECTS - 1 and the trailer.
  void end(unsigned long objects, unsigned long root, unsigned long info);

 private:
  [[noreturn]] void offsetsFailed() const;
  void flushOut();

  OutputFile& out_;
  std::vector<BYTE> buffer_;  // what goes out next
  unsigned long long written_ = 0;
  std::vector<BYTE> stream_;        // a compressed stream
  unsigned long streamLength_ = 0;  // what compressRows() has put in it so far
  z_stream textCompressor_ = {};
  bool started_ = false;
  RowCompressor rowCompressor_;
  FILE* offsets_ = nullptr;  // the cross-reference entry of each object, 20 bytes apart
};

// A number of points to a millionth, with no trailing zeros.
const char* pdfPoints(double value, char (&buffer)[32]);
// Code point CODE as UTF-16 in hex (a surrogate pair above U+FFFF) into HEX, with a NUL:
// the characters written.
int pdfUtf16(unsigned long code, char (&hex)[9]);

}  // namespace zorppaper
