#include "platform/printable.h"

namespace platform {

namespace {

// The length of the UTF-8 character at the start of `s` that a terminal shows as a
// character (not a C1 control), or 0.
std::size_t printableCharacter(std::string_view s) {
  auto b = static_cast<unsigned char>(s[0]);
  std::size_t length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (length == 0 || s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  }
  if (b == 0xC2 && static_cast<unsigned char>(s[1]) < 0xA0) return 0;  // U+0080..U+009F
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto b = static_cast<unsigned char>(text[0]);
    std::size_t keep = b >= 0x20 && b < 0x7F ? 1 : b >= 0x80 ? printableCharacter(text) : 0;
    if (keep > 0) {
      out.append(text.substr(0, keep));
      text.remove_prefix(keep);
      continue;
    }
    char code[5] = {'\\', static_cast<char>('0' + (b >> 6)),
                    static_cast<char>('0' + ((b >> 3) & 7)), static_cast<char>('0' + (b & 7)), 0};
    out.append(code);
    text.remove_prefix(1);
  }
  return out;
}

}  // namespace platform
