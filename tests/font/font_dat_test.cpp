// Checks of the shipped font: the built FONT.DAT and the source it came from.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fontsource.h"

namespace {

using fontsource::kColumns;
using fontsource::kGlyphCount;
using fontsource::kRows;

// A file that cannot be opened gives an empty string here, so the failure shows up in the caller's
// size or parse check.
std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loaded once, on first use, and shared by the glyph tests. The copy runs only when the file has
// exactly the array's size; otherwise the bytes stay zero, so the tests see blank glyphs and fail
// on their expectations instead of reading past the data.
const fontsource::FontBytes& font() {
  static const fontsource::FontBytes bytes = [] {
    fontsource::FontBytes b{};
    const std::string data = read_all(FONT_DAT_PATH);
    if (data.size() == b.size()) std::copy(data.begin(), data.end(), b.begin());
    return b;
  }();
  return bytes;
}

// One byte per column, kColumns bytes per glyph: code 65 takes bytes 390 to 395. The string is
// built from a range, so zero bytes inside it are kept.
std::string glyph(int code) {
  return std::string(font().begin() + code * kColumns, font().begin() + (code + 1) * kColumns);
}

bool row_used(int code, int row) {
  for (int col = 0; col < kColumns; ++col)
    if (fontsource::lit(font(), code, col, row)) return true;
  return false;
}

// Rows count from 0 at the top. A blank glyph gives -1, here and in bottom_row, which matches no
// expected row.
int top_row(int code) {
  for (int row = 0; row < kRows; ++row)
    if (row_used(code, row)) return row;
  return -1;
}

int bottom_row(int code) {
  for (int row = kRows - 1; row >= 0; --row)
    if (row_used(code, row)) return row;
  return -1;
}

// Glyphs allowed, and expected, to reach into row 7.
const std::set<int> kDescenders = {'g',
                                   'j',
                                   'p',
                                   'q',
                                   'y',
                                   181 /* micro */,
                                   231 /* c cedilla */,
                                   253 /* y acute */,
                                   254 /* thorn */,
                                   255 /* y diaeresis */};
const std::set<int> kBlank = {32, 160};

// 256 glyphs of 6 column bytes make 1536. Parsing the source again and comparing every byte
// catches a FONT.DAT that was not rebuilt after an edit.
TEST(FontDat, IsTheSourceBuiltTo1536Bytes) {
  const std::string data = read_all(FONT_DAT_PATH);
  ASSERT_EQ(data.size(), 1536U) << FONT_DAT_PATH;

  const auto parsed = fontsource::parse(read_all(FONT_SOURCE_PATH));
  ASSERT_TRUE(parsed.ok) << fontsource::describe_error(FONT_SOURCE_PATH, parsed);
  EXPECT_EQ(data, std::string(parsed.font.bytes.begin(), parsed.font.bytes.end()))
      << "FONT.DAT is out of date with " << FONT_SOURCE_PATH;
}

TEST(FontDat, GlyphsStayInsideTheFiveBySevenDotArea) {
  for (int code = 0; code < kGlyphCount; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_EQ(font()[static_cast<std::size_t>(code * kColumns + 5)], 0)
        << "right column must stay dark";
    // Checks both directions: a listed descender must light row 7, and any other glyph must not.
    EXPECT_EQ(row_used(code, 7), kDescenders.count(code) == 1) << "row 7 is for descenders only";
  }
}

TEST(FontDat, OnlySpaceAndNoBreakSpaceAreBlank) {
  for (int code = 0; code < kGlyphCount; ++code) {
    const bool blank = glyph(code) == std::string(kColumns, '\0');
    EXPECT_EQ(blank, kBlank.count(code) == 1) << "code " << code;
  }
}

TEST(FontDat, NoTwoGlyphsAreAlike) {
  std::map<std::string, int> seen;
  for (int code = 0; code < kGlyphCount; ++code) {
    if (kBlank.count(code)) continue;
    // emplace keeps the first entry when the picture is already there, so it->second is the
    // earlier code and the message names both.
    auto [it, fresh] = seen.emplace(glyph(code), code);
    EXPECT_TRUE(fresh) << "codes " << it->second << " and " << code << " look the same";
  }
}

std::vector<int> codes(std::string_view chars) { return {chars.begin(), chars.end()}; }

// Both ends are included, less the codes in `except`.
std::vector<int> range(int from, int to, std::set<int> except = {}) {
  std::vector<int> v;
  for (int c = from; c <= to; ++c)
    if (!except.count(c)) v.push_back(c);
  return v;
}

TEST(FontDat, LettersShareOneBaselineAndHeight) {
  struct Group {
    const char* what;
    std::vector<int> members;
    int top, bottom;
  };
  // Rows are exact, not limits: each member must begin at `top` and end at `bottom`. The letters i
  // and j are in no group, so their heights are not checked here.
  const std::vector<Group> groups = {
      {"capitals", codes("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0, 6},
      {"digits", codes("0123456789"), 0, 6},
      {"ascenders", codes("bdfhklt"), 0, 6},
      {"x-height letters", codes("acemnorsuvwxz"), 2, 6},
      {"descenders", codes("gpqy"), 2, 7},
      {"accented capitals", range(192, 221, {198, 199, 208, 215, 216}), 0, 6},
  };
  for (const auto& g : groups) {
    for (int code : g.members) {
      EXPECT_EQ(top_row(code), g.top) << g.what << ", code " << code;
      EXPECT_EQ(bottom_row(code), g.bottom) << g.what << ", code " << code;
    }
  }
}

}  // namespace
