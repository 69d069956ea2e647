// A complete, valid font source that tests can bend into broken ones.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fonttest {

// Each glyph is written as 9 lines (header + 8 rows) with nothing between,
// so glyph n starts on line 9n+1 and its row r sits on line 9n+2+r.
inline int header_line(int code) { return 9 * code + 1; }
inline int row_line(int code, int row) { return 9 * code + 2 + row; }

struct SourceBuilder {
  // Replaces the whole block (header and rows) of a code; an empty
  // string drops the code.
  std::map<int, std::string> blocks;

  static std::string default_block(int code) {
    std::string s = std::to_string(code) + " glyph " + std::to_string(code) + "\n";
    for (int r = 0; r < 8; ++r) s += "......\n";
    return s;
  }
  static std::string block(const std::string& header, const std::vector<std::string>& rows) {
    std::string s = header + "\n";
    for (const auto& r : rows) s += r + "\n";
    return s;
  }
  std::string text() const {
    std::string s;
    for (int code = 0; code < 256; ++code) {
      auto it = blocks.find(code);
      s += it == blocks.end() ? default_block(code) : it->second;
    }
    return s;
  }
};

}  // namespace fonttest
