// Terminal bytes to BIOS key codes.
#include "platform/host/keys/keydecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::BiosKey;
using platform::KeyDecoder;

std::vector<std::pair<int, int>> decode(const std::string& bytes, bool timedOut = true) {
  KeyDecoder d;
  for (char c : bytes) d.feed(static_cast<BYTE>(c));
  std::vector<std::pair<int, int>> keys;
  BiosKey key{};
  while (d.next(key, timedOut)) keys.emplace_back(key.character, key.scan);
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
  d.feed(27);
  BiosKey key{};
  EXPECT_FALSE(d.next(key, false));
  EXPECT_TRUE(d.waitingForMore());
  d.feed('x');
  ASSERT_TRUE(d.next(key, false));
  EXPECT_EQ(key.character, 0);
  EXPECT_EQ(key.scan, 45);
  EXPECT_TRUE(d.empty());
}

}  // namespace
