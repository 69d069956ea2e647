// Helpers shared by the in-process tests: a scratch directory to run a program in,
// file helpers, and a test font whose glyphs all differ.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/types.h"

namespace testsupport {

// Makes a fresh directory and makes it current; goes back and removes it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

void writeFile(const std::string& name, const std::vector<BYTE>& bytes);
void writeFile(const std::string& name, const std::string& text);
std::vector<BYTE> readFile(const std::string& name);
std::string readText(const std::string& name);
bool fileExists(const std::string& name);

// A byte's form in the log, written out here on its own rather than taken from the
// program's table: the printable characters as themselves, the 40 named codes, octal
// codes for the rest (10, 13 and 27 too, though the emulator writes those bytes raw).
std::string logForm(int byte);

// 1536 bytes: every glyph different and non-empty (column k of glyph n holds n's bits
// spread so that no two glyphs match), the right column blank.
std::vector<BYTE> testFont();
// The glyph of `code` as the test font draws it: column k, bit b (bit 0 at the top).
bool testFontPixel(int code, int column, int row);

}  // namespace testsupport
