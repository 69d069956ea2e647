// Reader for font/font.txt, the editable source of FONT.DAT.
//
// The source holds one block per glyph: a header line "CODE [0xHEX] [U+XXXX] NAME"
// followed by eight picture rows of six characters, '#' for a lit dot and
// '.' for a dark one, top row first. Lines starting with ';' are comments;
// blank lines are ignored. Every code 0..255 must appear exactly once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fontsource {

inline constexpr int kGlyphCount = 256;
inline constexpr int kColumns = 6;  // one byte per column, left to right
inline constexpr int kRows = 8;     // bit b of a column byte is row b, top = bit 0
inline constexpr std::size_t kFontBytes = std::size_t{kGlyphCount} * kColumns;

// FONT.DAT as it is written to disk: glyph n at offsets 6n .. 6n+5.
using FontBytes = std::array<std::uint8_t, kFontBytes>;

// The Unicode text a glyph shows: one character, or a character and a combining mark
// ("U+0078+U+0304"); unused places are 0, and a glyph without a U+ word has none.
inline constexpr int kMaxCodePoints = 2;
using CodePoints = std::array<char32_t, kMaxCodePoints>;

struct Font {
  FontBytes bytes{};
  std::array<std::string, kGlyphCount> names;
  std::array<CodePoints, kGlyphCount> codepoints{};
};

struct ParseResult {
  bool ok = false;
  Font font;            // complete only when ok
  int line = 0;         // 1-based line the error refers to, when !ok
  std::string message;  // what is wrong, without file name or line
};

ParseResult parse(std::string_view text);

// The C++ source of the code point table GLYPHCODEPOINTS (common/glyphs.h); false and
// `missing` set to the first code without a code point when the table is incomplete.
bool codepoint_table(const Font& font, std::string& source, int& missing);

// "FILE:LINE: message", the form editors and build logs jump to.
std::string describe_error(std::string_view file, const ParseResult& result);

// Whether the dot at (col, row) of glyph `code` is lit.
inline bool lit(const FontBytes& bytes, int code, int col, int row) {
  return (bytes[static_cast<std::size_t>(code * kColumns + col)] >> row) & 1U;
}

}  // namespace fontsource
