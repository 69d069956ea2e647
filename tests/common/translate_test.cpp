// The translation table: forms, uniqueness and the reading properties.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/translate.h"
#include "testsupport.h"

namespace {

std::string entry(int b) { return std::string(TRANSLATETABLE[b].VIEW()); }

TEST(TranslateTest, ExamplesOfEachForm) {
  struct Case {
    int value;
    const char* form;
  } cases[] = {{'A', "A"},     {92, "\\"},     {32, " "},      {126, "~"},
               {0, "\\000"},  {10, "\\012"},  {13, "\\015"},  {26, "\\032"},
               {27, "\\033"}, {127, "\\177"}, {224, "\\340"}, {255, "\\377"},
               {128, "\\<)"}, {141, "\\->"},  {133, "\\GS"},  {152, "\\Gs"},
               {156, "\\PI"}, {135, "\\pi"},  {171, "\\<<"},  {247, "\\:-"},
               {160, "\\240"}};
  for (const auto& c : cases) EXPECT_EQ(entry(c.value), c.form) << c.value;
}

TEST(TranslateTest, EveryEntryIsTheLogFormWrittenOutByHand) {
  for (int b = 0; b < 256; ++b) EXPECT_EQ(entry(b), testsupport::logForm(b)) << b;
}

TEST(TranslateTest, EveryEntryHasOneFormAndNoTwoAreEqual) {
  std::set<std::string> seen;
  int named = 0;
  for (int b = 0; b < 256; ++b) {
    std::string e = entry(b);
    EXPECT_TRUE(seen.insert(e).second) << "duplicate " << e;
    if (b >= 32 && b <= 126) {
      EXPECT_EQ(e.size(), 1u);
    } else {
      ASSERT_GE(e.size(), 3u);
      EXPECT_EQ(e[0], '\\');
      bool digit = e[1] >= '0' && e[1] <= '9';
      // The second character alone tells the code's length.
      EXPECT_EQ(e.size(), digit ? 4u : 3u) << b;
      if (!digit) ++named;
      if (b >= 128 && b <= 159) {
        EXPECT_FALSE(digit) << b;
      }
    }
  }
  EXPECT_EQ(named, 40);
}

TEST(TranslateTest, HexDigitsAreUpperCaseOnly) {
  EXPECT_EQ(HEXVALUE('0'), 0);
  EXPECT_EQ(HEXVALUE('9'), 9);
  EXPECT_EQ(HEXVALUE('A'), 10);
  EXPECT_EQ(HEXVALUE('F'), 15);
  for (CHAR c : {'a', 'f', 'G', 'x', ' ', '\x1a'}) EXPECT_EQ(HEXVALUE(c), -1) << c;
}

}  // namespace
