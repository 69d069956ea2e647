/*
 * Feeds whole font sources to the parser as text and checks the packed bytes, names and code
 * points, or the line and wording of the error. Sources come from SourceBuilder, which fills in a
 * valid default for each code a test does not replace, so a case differs from a good font only in
 * the block it names. Expected error lines come from header_line and row_line, which hold only
 * while each block before the bad one is exactly 9 lines long. The malformed cases sit in one
 * table that a single test walks.
 */
#include "fontsource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

using fonttest::header_line;
using fonttest::row_line;
using fonttest::SourceBuilder;

namespace {

// Eight rows of six dark dots, the smallest picture that parses. Header cases use it so that the
// header is the only thing wrong.
const std::vector<std::string> kBlankRows(8, "......");

// Each column is one byte and row r is bit r, so row 3 gives 1 << 3 = 0x08 and row 7 gives 0x80.
// The picture is asymmetric, so a flipped or mirrored packing cannot pass.
TEST(FontSourceParse, PacksColumnsLeftToRightWithRowZeroInBitZero) {
  SourceBuilder b;
  b.blocks[65] = SourceBuilder::block("65 0x41 capital A", {
                                                               "#.....",
                                                               "......",
                                                               "......",
                                                               "..#...",
                                                               "......",
                                                               "......",
                                                               "......",
                                                               "....##",
                                                           });
  const auto r = fontsource::parse(b.text());
  ASSERT_TRUE(r.ok) << r.line << ": " << r.message;

  fontsource::FontBytes expected{};
  expected[6 * 65 + 0] = 0x01;  // top-left dot
  expected[6 * 65 + 2] = 0x08;  // row 3 of column 2
  expected[6 * 65 + 4] = 0x80;  // bottom row, columns 4 and 5
  expected[6 * 65 + 5] = 0x80;
  EXPECT_EQ(r.font.bytes, expected);
  // The optional hex code is checked against the decimal one and is not part of the name.
  EXPECT_EQ(r.font.names[65], "capital A");
  EXPECT_EQ(r.font.names[66], "glyph 66");
}

TEST(FontSourceParse, IgnoresCommentsBlankLinesCrlfSpacingAndOrder) {
  // The same font written plainly and written loosely must give the same bytes.
  SourceBuilder plain;
  plain.blocks[7] = SourceBuilder::block(
      "7 bell", {"#.....", ".#....", "..#...", "...#..", "....#.", ".....#", "......", "######"});
  const auto expected = fontsource::parse(plain.text());
  ASSERT_TRUE(expected.ok) << expected.message;

  std::string loose = "; comment first\r\n\r\n";
  for (int code = 255; code >= 0; --code) {  // reverse order
    std::string block = code == 7 ? plain.blocks.at(7) : SourceBuilder::default_block(code);
    std::string crlf;
    // Each newline becomes two spaces and CRLF, so headers and picture rows alike end in blanks
    // that the parser has to strip before it measures a row's width.
    for (char c : block) crlf += c == '\n' ? std::string("  \r\n") : std::string(1, c);
    loose += "  ; glyph " + std::to_string(code) + "\r\n" + crlf + "\r\n";
  }
  const auto r = fontsource::parse(loose);
  ASSERT_TRUE(r.ok) << r.line << ": " << r.message;
  EXPECT_EQ(r.font.bytes, expected.font.bytes);
  EXPECT_EQ(r.font.names[7], "bell");
}

// One malformed source: `line` is the line the parser must report, and every string in
// `message_has` must occur somewhere in its message.
struct BadSource {
  const char* what;
  SourceBuilder source;
  int line;
  std::vector<std::string> message_has;
};

// A font that is valid except for the block standing in the place of `code`. The block's own
// header may name another code, which is how the duplicate and out-of-range cases are made.
SourceBuilder with(int code, const std::string& block) {
  SourceBuilder b;
  b.blocks[code] = block;
  return b;
}

// Works on a copy of kBlankRows, so the shared rows stay intact between cases.
std::vector<std::string> rows_with(int row, const std::string& text) {
  auto rows = kBlankRows;
  rows[static_cast<std::size_t>(row)] = text;
  return rows;
}

// A wrong row is reported at that row and too few rows at the glyph's header. Too many are
// reported at the ninth row: for glyph 5 that is row_line(5, 8) = 55, where glyph 6 would normally
// start. Missing codes can be known only at the end, so they are reported at the last line: with
// one block dropped, 9 * 255 = 2295.
std::vector<BadSource> bad_sources() {
  std::vector<std::string> seven(7, "......"), nine(9, "......");
  return {
      {"missing code", with(200, ""), 9 * 255, {"no glyph for code 200"}},
      {"several missing codes",
       [] {
         // Ten codes are dropped, leaving 246 blocks and 2214 lines. The message must cut its list
         // short: "and 2 more" means eight of the ten are named.
         SourceBuilder b;
         for (int c = 10; c < 20; ++c) b.blocks[c] = "";
         return b;
       }(),
       9 * 246,
       {"codes 10, 11", "and 2 more"}},
      {"duplicated code",
       with(67, SourceBuilder::block("66 again", kBlankRows)),
       header_line(67),
       {"66", "already defined at line " + std::to_string(header_line(66))}},
      {"row too narrow",
       with(3, SourceBuilder::block("3 x", rows_with(2, "#####"))),
       row_line(3, 2),
       {"5 dots wide, expected 6"}},
      {"row too wide",
       with(3, SourceBuilder::block("3 x", rows_with(0, "#######"))),
       row_line(3, 0),
       {"7 dots wide"}},
      {"too few rows",
       with(5, SourceBuilder::block("5 x", seven)),
       header_line(5),
       {"glyph 5 has 7 picture rows"}},
      {"too few rows in last glyph",
       with(255, SourceBuilder::block("255 x", seven)),
       header_line(255),
       {"glyph 255 has 7"}},
      {"too many rows",
       with(5, SourceBuilder::block("5 x", nine)),
       row_line(5, 8),
       {"more than 8"}},
      {"unknown character",
       with(9, SourceBuilder::block("9 x", rows_with(4, "#..o.."))),
       row_line(9, 4),
       {"unknown character 'o'"}},
      {"tab inside a row",
       with(9, SourceBuilder::block("9 x", rows_with(1, "#.\t..."))),
       row_line(9, 1),
       {"byte 0x09"}},
      {"code out of range",
       with(4, SourceBuilder::block("256 x", kBlankRows)),
       header_line(4),
       {"outside 0..255"}},
      {"code not a number",
       with(4, SourceBuilder::block("4a x", kBlankRows)),
       header_line(4),
       {"bad glyph code '4a'"}},
      {"hex disagrees",
       with(65, SourceBuilder::block("65 0x42 A", kBlankRows)),
       header_line(65),
       {"0x42 does not match decimal code 65"}},
      {"bad hex",
       with(65, SourceBuilder::block("65 0xG1 A", kBlankRows)),
       header_line(65),
       {"bad hex code"}},
      {"no name",
       with(65, SourceBuilder::block("65 0x41", kBlankRows)),
       header_line(65),
       {"has no name"}},
      {"code point not hex",
       with(65, SourceBuilder::block("65 0x41 U+00G1 A", kBlankRows)),
       header_line(65),
       {"bad code point 'U+00G1'"}},
      {"code point a surrogate",
       with(65, SourceBuilder::block("65 U+D800 A", kBlankRows)),
       header_line(65),
       {"bad code point"}},
      {"three code points",
       with(65, SourceBuilder::block("65 U+0041+U+0301+U+0301 A", kBlankRows)),
       header_line(65),
       {"bad code point"}},
      {"row before any header",
       with(0, "......\n" + SourceBuilder::default_block(0)),
       1,
       {"before any glyph header"}},
  };
}

// A second value of 0 means the glyph stands for a single character, and {0, 0} means the header
// gave no code point. Such a source still parses; only building the table needs them all.
TEST(FontSourceParse, ReadsCodePointsOfOneOrTwoCharacters) {
  SourceBuilder b;
  b.blocks[65] = SourceBuilder::block("65 0x41 U+0041 'A'", kBlankRows);
  b.blocks[129] = SourceBuilder::block("129 U+0078+U+0304 X BAR", kBlankRows);
  const auto r = fontsource::parse(b.text());
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.font.codepoints[65], (fontsource::CodePoints{0x41, 0}));
  EXPECT_EQ(r.font.names[65], "'A'");
  EXPECT_EQ(r.font.codepoints[129], (fontsource::CodePoints{0x78, 0x304}));
  EXPECT_EQ(r.font.codepoints[66], (fontsource::CodePoints{0, 0}));  // none given

  std::string table;
  int missing = -1;
  // The default blocks carry no code points, so the table fails and `missing` names the first code
  // without one, which is 0.
  EXPECT_FALSE(fontsource::codepoint_table(r.font, table, missing));
  EXPECT_EQ(missing, 0);
}

TEST(FontSourceParse, RejectsMalformedSourcesNamingTheLine) {
  for (const auto& bad : bad_sources()) {
    SCOPED_TRACE(bad.what);
    const auto r = fontsource::parse(bad.source.text());
    // An ASSERT leaves the whole test, so a source that is wrongly accepted also stops the cases
    // after it. The trace names the case at fault.
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.line, bad.line) << r.message;
    for (const auto& piece : bad.message_has)
      EXPECT_NE(r.message.find(piece), std::string::npos) << r.message;
  }
}

TEST(FontSourceParse, EmptyTextReportsAllCodesMissingOnLineOne) {
  const auto r = fontsource::parse("");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.line, 1);
  EXPECT_NE(r.message.find("codes 0, 1"), std::string::npos) << r.message;
}

TEST(FontSourceParse, DescribeErrorUsesFileColonLine) {
  const auto r = fontsource::parse(with(2, SourceBuilder::block("2 x", rows_with(0, "#"))).text());
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(fontsource::describe_error("font/font.txt", r),
            "font/font.txt:" + std::to_string(row_line(2, 0)) + ": " + r.message);
}

}  // namespace
