// Terminal bytes to BIOS key codes.
#include "platform/host/keys/keydecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using platform::BiosKey;
using platform::KeyDecoder;
using std::chrono::milliseconds;
using Keys = std::vector<std::pair<int, int>>;

const KeyDecoder::Clock::time_point kStart =
    KeyDecoder::Clock::time_point{} + std::chrono::hours(1);

// Every byte arrives at once, and nothing can follow.
Keys decode(const std::string& bytes, bool eightBitAlt = false) {
  KeyDecoder d;
  d.setEightBitAlt(eightBitAlt);
  for (char c : bytes) d.feed(static_cast<BYTE>(c), kStart);
  Keys keys;
  BiosKey key{};
  while (d.next(key, kStart, true)) keys.emplace_back(key.character, key.scan);
  return keys;
}

TEST(KeyDecoderTest, SequencesBecomeBiosCodes) {
  struct Case {
    std::string bytes;
    std::vector<std::pair<int, int>> keys;
  } cases[] = {
      {"a", {{'a', 0}}},
      {"\r", {{13, 0}}},
      {"\n", {{10, 0}}},
      {"\x7f", {{8, 0}}},
      {"\x1bx", {{0, 45}}},  // ALT-X
      {"\x1bX", {{0, 45}}},
      {"\x1bs", {{0, 31}}},  // ALT-S
      {"\x1bn", {{0, 49}}},  // ALT-N
      {"\x1b", {{27, 0}}},   // ESC alone once the timeout passed
      {"\x1b\x1b", {{27, 0}, {27, 0}}},
      {"\x1b[A", {{0, 72}}},
      {"\x1b[B", {{0, 80}}},
      {"\x1b[H", {{0, 71}}},  // Home and End, as xterm sends them
      {"\x1b[F", {{0, 79}}},
      {"\x1bOH", {{0, 71}}},  // ... and in application cursor mode
      {"\x1bOF", {{0, 79}}},
      {"\x1bOP", {{0, 59}}},    // F1
      {"\x1b[15~", {{0, 63}}},  // F5
      {"\x1b[21~", {{0, 68}}},  // F10
      {"\x1b[24~", {{0, 134}}},
      {"\x1b[1;5C", {{0, 77}}},
      {"\x1b[5~", {{0, 73}}},
      {"\x1b[[A", {{0, 59}}},     // Linux console F1
      {"\x1b[99~z", {{'z', 0}}},  // unknown sequence dropped
      {"\x1b[", {{0, 26}}},       // ALT-[ when nothing follows
      {"a\x1bxb", {{'a', 0}, {0, 45}, {'b', 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes.substr(1);
}

TEST(KeyDecoderTest, EscapeWaitsForWhatFollows) {
  KeyDecoder d;
  d.feed(27, kStart);
  BiosKey key{};
  EXPECT_FALSE(d.next(key, kStart + milliseconds(10)));
  EXPECT_TRUE(d.waitingForMore());
  EXPECT_EQ(d.completeAt(), kStart + KeyDecoder::kEscTime);
  d.feed('x', kStart + milliseconds(20));
  ASSERT_TRUE(d.next(key, kStart + milliseconds(20)));
  EXPECT_EQ(key.character, 0);
  EXPECT_EQ(key.scan, 45);
  EXPECT_TRUE(d.empty());
}

// ESC then a key typed by hand within half a second is ALT with it; a later key is a key
// of its own after the Escape key, and an ESC nothing follows is the Escape key once
// that time has passed, whenever the decoder is asked.
TEST(KeyDecoderTest, TheEscTimeIsHalfASecond) {
  struct Case {
    int escThenKeyMs;  // -1: no key follows
    int askedAtMs;
    Keys keys;
  } cases[] = {
      {0, 0, {{0, 45}}},
      {300, 300, {{0, 45}}},
      {300, 2000, {{0, 45}}},  // asked late: the bytes' own times count
      {499, 499, {{0, 45}}},
      {500, 500, {{27, 0}, {'x', 0}}},
      {800, 800, {{27, 0}, {'x', 0}}},
      {-1, 100, {}},
      {-1, 499, {}},
      {-1, 500, {{27, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.escThenKeyMs) + " ms, asked at " + std::to_string(c.askedAtMs));
    KeyDecoder d;
    d.feed(27, kStart);
    if (c.escThenKeyMs >= 0) d.feed('x', kStart + milliseconds(c.escThenKeyMs));
    Keys keys;
    BiosKey key{};
    while (d.next(key, kStart + milliseconds(c.askedAtMs)))
      keys.emplace_back(key.character, key.scan);
    EXPECT_EQ(keys, c.keys);
  }
  // An unfinished sequence is complete after the same time: ESC [ is ALT-[.
  KeyDecoder d;
  d.feed(27, kStart);
  d.feed('[', kStart);
  BiosKey key{};
  EXPECT_FALSE(d.next(key, kStart + milliseconds(499)));
  ASSERT_TRUE(d.next(key, kStart + milliseconds(500)));
  EXPECT_EQ(key.scan, 26);
}

// Alt's 8-bit form, where a terminal sends it (a locale that is not UTF-8): the key's
// code + 128 is ALT for ALT-X and ALT-S; every other such byte is a key of its own, and
// without the form those two are too (in UTF-8 they are parts of characters).
TEST(KeyDecoderTest, EightBitAltIsAltXAndAltS) {
  EXPECT_EQ(decode("\xf8\xd8\xf3\xd3", true), (Keys{{0, 45}, {0, 45}, {0, 31}, {0, 31}}));
  EXPECT_EQ(decode("\xe1\xb8", true), (Keys{{0xe1, 0}, {0xb8, 0}}));
  EXPECT_EQ(decode("\xf8\xf3", false), (Keys{{0xf8, 0}, {0xf3, 0}}));
  EXPECT_EQ(decode("\xc3\xb8", false), (Keys{{0xc3, 0}, {0xb8, 0}}));  // UTF-8 for ø
}

}  // namespace
