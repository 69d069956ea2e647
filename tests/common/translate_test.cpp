// The translation table: forms, uniqueness and the reading properties.
#include "common/translate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport.h"

using namespace common;

namespace {

std::string entry(int b) { return std::string(TRANSLATETABLE[b].VIEW()); }

TEST(TranslateTest, ExamplesOfEachForm) {
  struct Case {
    int value;
    const char* form;
  } cases[] = {{'A', "A"},     {92, "\\"},     {32, " "},     {126, "~"},    {0, "\\000"},
               {10, "\\012"},  {13, "\\015"},  {26, "\\032"}, {27, "\\033"}, {127, "\\177"},
               {224, "\\340"}, {255, "\\377"}, {128, "\\<)"}, {141, "\\->"}, {133, "\\GS"},
               {152, "\\Gs"},  {156, "\\PI"},  {135, "\\pi"}, {171, "\\<<"}, {247, "\\:-"},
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

// The search through the whole table, entry by entry, that the lookup stands for.
int searchTable(const LOGCODE& code) {
  for (int b = 0; b < 256; ++b) {
    if (TRANSLATETABLE[b] == code) return b;
  }
  return -1;
}

LOGCODE code(std::initializer_list<int> after) {
  LOGCODE c;
  c.APPEND('\\');
  for (int ch : after) c.APPEND(static_cast<char>(ch));
  return c;
}

TEST(TranslateTest, LookupFindsWhatTheSearchFindsForEveryThreeAndFourCharacterCode) {
  int found = 0;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      LOGCODE three = code({a, b});
      ASSERT_EQ(FINDCODE(three), searchTable(three)) << a << " " << b;
      found += FINDCODE(three) >= 0;
      for (int c = 0; c < 256; ++c) {
        LOGCODE four = code({a, b, c});
        // Four-character entries all begin with a digit; for the rest the search would
        // find nothing.
        int want = a >= '0' && a <= '9' ? searchTable(four) : -1;
        if (FINDCODE(four) != want) FAIL() << a << " " << b << " " << c;
        found += want >= 0;
      }
    }
  }
  EXPECT_EQ(found, 256 - 95);  // every entry but the printable ones, once
  // Shorter and longer texts are no code, nor is a code without its backslash.
  EXPECT_EQ(FINDCODE(code({})), -1);
  EXPECT_EQ(FINDCODE(code({'G'})), -1);
  EXPECT_EQ(FINDCODE(LOGCODE(std::string_view("\\"))), -1);
  EXPECT_EQ(FINDCODE(LOGCODE(std::string_view("\\Gsx"))), -1);
  EXPECT_EQ(FINDCODE(LOGCODE(std::string_view("xGs"))), -1);
  EXPECT_EQ(FINDCODE(LOGCODE(std::string_view("\\Gs"))), 152);
}

}  // namespace
