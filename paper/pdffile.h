// Writing a PDF file object by object into the PDF output, so that memory stays the same
// however long it grows: what goes out passes one buffer, and the offset of each object,
// which the cross-reference table at the end needs, is kept in an unnamed temporary file.
#pragma once
#include <string_view>

namespace zorppaper {

// The most one stream holds before it is compressed.
constexpr unsigned long PDFSTREAMMOST = 2ul * 400 * 256 + 1024;

// The two compressors: for text, zlib's fastest level; for images, runs only (Z_RLE), as
// rows of dots are mostly runs of paper: quicker, and smaller on plots.
enum PDFCOMPRESSOR { PDFTEXT, PDFIMAGE };

// Starts the file: its header line, no objects yet, both compressors ready.
void PDFBEGIN();
void PDFPUT(const void* DATA, unsigned long LENGTH);
[[gnu::format(printf, 1, 2)]] void PDFPRINT(const char* FORMAT, ...);
// A number of points to a millionth, with no trailing zeros.
const char* PDFPOINTS(double VALUE, char (&BUFFER)[32]);
// Object NUMBER starts here.
void PDFOBJECT(unsigned long NUMBER);
// Compresses the pieces (B may be null) into the stream buffer: its length.
unsigned long PDFCOMPRESS(PDFCOMPRESSOR WHICH, const void* A, unsigned long ALENGTH,
                          const void* B = nullptr, unsigned long BLENGTH = 0);
// Object NUMBER: a stream of what PDFCOMPRESS left in the buffer, LENGTH bytes, with the
// entries DICTIONARY (each followed by a blank) before its filter and length.
void PDFSTREAM(unsigned long NUMBER, const char* DICTIONARY, unsigned long LENGTH);
// A text string: UTF-16 with its byte-order mark, in hex, from UTF-8 (a byte that starts
// no character reads as U+FFFD).
void PDFTEXTSTRING(std::string_view UTF8);
// Code point CODE as UTF-16 in hex (a surrogate pair above U+FFFF) into HEX, with a NUL:
// the characters written.
int PDFUTF16(unsigned long CODE, char (&HEX)[9]);
// Ends the file: the cross-reference table of objects 1 to OBJECTS - 1 and the trailer.
void PDFEND(unsigned long OBJECTS, unsigned long ROOT, unsigned long INFO);

}  // namespace zorppaper
