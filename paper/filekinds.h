// What a file is, by its name and its first bytes: zorp's logs by name, and the kinds
// zorppaper writes (or refuses to read as a log) by their signatures.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "paper/options.h"

namespace zorppaper {

// A name zorp gives its logs, in any case: ZORP.LOG, ZORP.BAK, ZORP.BAK.N (its last part).
bool isLogName(std::string_view path);

// Outputs named A and B ("-": standard output) lead to one file: the same file, or the
// same new name in one directory.
bool onePlace(std::string_view a, std::string_view b);

enum class FileKind {
  Missing,  // no such file, or not a regular file
  Empty,
  Png,       // a PNG picture
  Pdf,       // a PDF document
  Gzip,      // a gzip stream
  Printer,   // ESC/P printer bytes
  LineEnds,  // line ends only: a transcript or printer bytes of blank lines
  Text,      // UTF-8 text with Unix line ends and no other controls: a transcript
  Other,
};

// The kind of the regular file at PATH, from its first bytes.
FileKind kindOfFile(const std::string& path);
// What a log's first bytes, as the log reader gives them, show it to be instead: a PNG
// picture, a PDF document or a gzip stream; else FileKind::Other. (The reader ends a log
// at a byte 26, which a PNG's signature holds: a PNG gives its first six bytes only.)
FileKind kindOfLogStart(const unsigned char* start, std::size_t n);
// "a PNG picture", for a message.
const char* describe(FileKind kind);
// What an output of this kind is: "a PNG picture".
const char* describe(OutputKind kind);
// An output of KIND may replace a file of FILE's kind without --force: one of its own kind,
// or an empty file (and the transcript or the printer bytes one of line ends only).
bool mayReplace(OutputKind kind, FileKind file);

}  // namespace zorppaper
