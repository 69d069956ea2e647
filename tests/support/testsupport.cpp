/*
 * Gives tests a throwaway working directory, file helpers, a separate spelling of logged bytes and
 * a synthetic font. ScratchDir moves the whole process into its directory, so relative names given
 * to the file helpers land there while it lives. A file that can't be opened reads as empty, so a
 * test that needs contents has to check for them.
 */
#include "testsupport.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

ScratchDir::ScratchDir() {
  previous_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "zorp-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so the pattern holds the real name only after
  // this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  // A test may have taken away the owner's rights to the directory, which would keep remove_all
  // from emptying it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string logForm(int byte) {
  // Bytes 128 to 159, each code three characters.
  static const std::string kFrom128 =
      "\\<)\\x-\\.V\\v/\\.S\\GS\\|>\\pi\\.d\\<=\\>=\\=/\\Ga\\->\\<-\\|v"
      "\\|^\\Gg\\Gd\\Ge\\Gn\\Gh\\Gl\\Gr\\Gs\\Gt\\Gw\\GD\\PI\\GW\\[]\\oo";
  static const struct {
    int byte;
    const char* code;
  } kAbove159[] = {{171, "\\<<"}, {176, "\\^o"}, {181, "\\Gm"}, {187, "\\>>"},
                   {215, "\\.x"}, {216, "\\O/"}, {223, "\\Gb"}, {247, "\\:-"}};
  if (byte >= 32 && byte <= 126) return std::string(1, static_cast<char>(byte));
  // Three characters a code: 141 starts at (141 - 128) * 3 = 39, which gives "\->".
  if (byte >= 128 && byte <= 159)
    return kFrom128.substr(static_cast<std::size_t>(byte - 128) * 3, 3);
  for (const auto& named : kAbove159) {
    if (named.byte == byte) return named.code;
  }
  // A backslash, three octal digits and the final null: 12 becomes "\014".
  char octal[5];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(byte));
  return octal;
}

void writeFile(const std::string& name, const std::vector<BYTE>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string& name, const std::string& text) {
  writeFile(name, std::vector<BYTE>(text.begin(), text.end()));
}

std::vector<BYTE> readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const std::string& name) {
  auto bytes = readFile(name);
  return std::string(bytes.begin(), bytes.end());
}

bool fileExists(const std::string& name) { return std::filesystem::exists(name); }

std::vector<BYTE> testFont() {
  std::vector<BYTE> font(1536);
  for (int n = 0; n < 256; ++n) {
    // Columns 0..3 carry the code's bits two at a time on rows 1..6, and a frame bit on
    // row 0 keeps every glyph non-empty.
    for (int k = 0; k < 4; ++k) {
      int bits = (n >> (2 * k)) & 3;
      // The two bits go to rows 1 and 2 and their inverse to rows 4 and 5: for n = 65, k = 0 the
      // bits are 1 and the column is 0x23.
      font[6 * n + k] = static_cast<BYTE>(0x01 | bits << 1 | (bits ^ 3) << 4);
    }
    font[6 * n + 4] = 0x81;  // top and bottom row
    font[6 * n + 5] = 0;
  }
  return font;
}

bool testFontPixel(int code, int column, int row) {
  static const std::vector<BYTE> font = testFont();
  return (font[6 * code + column] >> row) & 1;
}

}  // namespace testsupport
