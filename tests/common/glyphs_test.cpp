// The glyphs' code points (generated from the font source) and the lookup of the glyph
// a cell shows, on the shipped font.
#include "common/glyphs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testsupport.h"

using namespace common;

namespace {

TEST(GlyphCodePoints, EveryCodeHasTheCharacterItsGlyphShows) {
  // 128..159: the calculator's symbols, x-bar as x and a combining macron.
  constexpr char32_t kSymbols[32] = {
      0x2220, 0x0078, 0x2207, 0x221A, 0x222B, 0x03A3, 0x25B8, 0x03C0, 0x2202, 0x2264, 0x2265,
      0x2260, 0x03B1, 0x2192, 0x2190, 0x2193, 0x2191, 0x03B3, 0x03B4, 0x03B5, 0x03B7, 0x03B8,
      0x03BB, 0x03C1, 0x03C3, 0x03C4, 0x03C9, 0x0394, 0x03A0, 0x03A9, 0x25A0, 0x221E};
  for (int code = 0; code < 256; ++code) {
    char32_t want = code < 32                   ? 0x2400 + code
                    : code == 127               ? 0x2421
                    : code >= 128 && code < 160 ? kSymbols[code - 128]
                                                : code;
    EXPECT_EQ(GLYPHCODEPOINTS[code][0], want) << "code " << code;
    EXPECT_EQ(GLYPHCODEPOINTS[code][1], code == 129 ? 0x0304u : 0u) << "code " << code;
  }
  EXPECT_EQ(std::string(GLYPHUTF8[65].UTF8, GLYPHUTF8[65].LEN), "A");
  EXPECT_EQ(std::string(GLYPHUTF8[129].UTF8, GLYPHUTF8[129].LEN), "x\u0304");
  EXPECT_EQ(std::string(GLYPHUTF8[141].UTF8, GLYPHUTF8[141].LEN), "\u2192");
  EXPECT_EQ(std::string(GLYPHUTF8[233].UTF8, GLYPHUTF8[233].LEN), "\u00E9");
  EXPECT_EQ(std::string(GLYPHUTF8[0].UTF8, GLYPHUTF8[0].LEN), "\u2400");
}

class GlyphLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto font = testsupport::readFile(FONT_DAT_PATH);
    ASSERT_EQ(font.size(), sizeof FONTDATA);
    std::memcpy(FONTDATA, font.data(), sizeof FONTDATA);
    ++FONTGENERATION;
    INDEXGLYPHS();
  }
};

TEST_F(GlyphLookup, EachGlyphIsFoundAndTheTwoBlanksReadAsSpace) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(GLYPHOFCOLUMNS(FONTDATA[code]), code == 160 ? 32 : code) << "code " << code;
  }
  BYTE unknown[6] = {0xFF, 0, 0xFF, 0, 0xFF, 0};
  EXPECT_EQ(GLYPHOFCOLUMNS(unknown), -1);
}

TEST_F(GlyphLookup, ACellIsAGlyphOnlyInTheTextColours) {
  // A cell 6 x 8 in a picture two cells wide, drawn as the screen draws glyph 'Z'.
  BYTE picture[8 * 12] = {};
  for (int k = 0; k < 6; ++k) {
    for (int b = 0; b < 8; ++b)
      picture[12 * b + 6 + k] =
          (FONTDATA[static_cast<BYTE>('Z')][k] >> b) & 1 ? TEXTCOLOUR : BACKCOLOUR;
  }
  EXPECT_EQ(GLYPHOFCELL(picture, 12, 6, 0), 'Z');
  EXPECT_EQ(GLYPHOFCELL(picture, 12, 0, 0), ' ');
  picture[12 * 7 + 11] = GRAPHICSCOLOUR;  // one graphics pixel in a dark place
  EXPECT_EQ(GLYPHOFCELL(picture, 12, 6, 0), -1);
  picture[12 * 7 + 11] = TEXTCOLOUR;  // one lit pixel more: no glyph looks so
  EXPECT_EQ(GLYPHOFCELL(picture, 12, 6, 0), -1);
}

}  // namespace
