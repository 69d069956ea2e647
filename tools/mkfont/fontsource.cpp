/*
 * Turns font text into column bytes, names and code points in one pass, and a finished font into a
 * C++ table of its code points. A digit at the start of a line opens a glyph, other lines fill its
 * picture rows, and the next header or the end of the text closes it. Between lines the parser
 * keeps the open glyph, its row count and the header line of each code seen. The first error ends
 * the pass, so a failed result has one message and a font that may be half filled.
 */
#include "fontsource.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace fontsource {
namespace {

constexpr char kLit = '#';
constexpr char kDark = '.';
constexpr char kComment = ';';

// '\n' is left out because run() splits at it; '\r' is in, so the end of a CRLF line is trimmed
// away.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off the first whitespace-separated word of `s`.
std::string_view next_word(std::string_view& s) {
  s = trim(s);
  std::size_t end = 0;
  while (end < s.size() && !is_space(s[end])) ++end;
  std::string_view word = s.substr(0, end);
  // The blank after the word stays in `s` until the next trim removes it. With nothing left, both
  // views are empty.
  s.remove_prefix(end);
  return word;
}

std::string show_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7f) return std::string("'") + c + "'";
  char buf[16];
  std::snprintf(buf, sizeof buf, "byte 0x%02X", u);
  return buf;
}

bool parse_number(std::string_view text, int base, int& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // from_chars stops at the first character that does not fit, so "12a" gives 12 with ptr short of
  // the end and is refused here. It takes no "0x" and no leading blank, and reports a number too
  // big for int through ec.
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc{} && ptr == end;
}

// "U+XXXX" or "U+XXXX+U+YYYY": hexadecimal Unicode scalar values, not surrogates.
bool parse_codepoints(std::string_view word, CodePoints& out) {
  out = {};
  for (std::size_t n = 0; n < out.size(); ++n) {
    if (word.substr(0, 2) != "U+") return false;
    word.remove_prefix(2);
    // For "0078+U+0304" the '+' is at 4: the digits are "0078", and dropping five characters
    // leaves "U+0304" for the second round. Without another '+', `end` is npos, substr takes the
    // whole rest and the word is complete.
    std::size_t end = word.find('+');
    std::string_view digits = word.substr(0, end);
    int value = 0;
    if (digits.size() < 4 || digits.size() > 6 || !parse_number(digits, 16, value)) return false;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    out[n] = static_cast<char32_t>(value);
    if (end == std::string_view::npos) return true;
    word.remove_prefix(end + 1);
  }
  // Reached when a '+' follows the last place: a third code point does not fit.
  return false;
}

class Parser {
 public:
  ParseResult run(std::string_view text) {
    std::size_t pos = 0;
    int line_no = 0;
    while (pos <= text.size()) {
      std::size_t nl = text.find('\n', pos);
      if (nl == std::string_view::npos) nl = text.size();
      std::string_view line = text.substr(pos, nl - pos);
      ++line_no;
      if (!handle_line(line_no, trim(line))) return std::move(result_);
      if (nl == text.size()) break;
      pos = nl + 1;
    }
    // A final newline does not start another line worth naming.
    if (!text.empty() && text.back() == '\n') --line_no;
    last_line_ = line_no < 1 ? 1 : line_no;
    // A last glyph cut short is reported before missing codes, since the first failure skips the
    // second check.
    if (!close_glyph() || !check_complete()) return std::move(result_);
    result_.ok = true;
    return std::move(result_);
  }

 private:
  bool fail(int line, std::string message) {
    result_.ok = false;
    result_.line = line;
    result_.message = std::move(message);
    return false;
  }

  bool handle_line(int line_no, std::string_view line) {
    if (line.empty() || line.front() == kComment) return true;
    if (line.front() >= '0' && line.front() <= '9') return header(line_no, line);
    return row(line_no, line);
  }

  bool header(int line_no, std::string_view line) {
    if (!close_glyph()) return false;
    std::string_view rest = line;
    std::string_view code_word = next_word(rest);
    int code = 0;
    if (!parse_number(code_word, 10, code))
      return fail(line_no, "bad glyph code '" + std::string(code_word) +
                               "' (expected a decimal number 0..255)");
    if (code < 0 || code >= kGlyphCount)
      return fail(line_no, "glyph code " + std::to_string(code) + " is outside 0..255");
    // The range check above must come first, as line_of() indexes an array by the code.
    if (line_of(code) != 0)
      return fail(line_no, "glyph " + std::to_string(code) + " is already defined at line " +
                               std::to_string(line_of(code)));

    // Optional words are read from a copy: `rest` moves on only when the word has the right
    // prefix, otherwise the word stays as the start of the name. "65 0x41 U+0041 A" yields code
    // 65, the matching hex code, one code point and the name "A".
    std::string_view probe = rest;
    std::string_view maybe_hex = next_word(probe);
    if (maybe_hex.size() >= 2 && maybe_hex[0] == '0' &&
        (maybe_hex[1] == 'x' || maybe_hex[1] == 'X')) {
      int hex = 0;
      if (!parse_number(maybe_hex.substr(2), 16, hex))
        return fail(line_no, "bad hex code '" + std::string(maybe_hex) + "'");
      if (hex != code)
        return fail(line_no, "hex code " + std::string(maybe_hex) +
                                 " does not match decimal code " + std::to_string(code));
      rest = probe;
    }
    probe = rest;
    std::string_view maybe_unicode = next_word(probe);
    if (maybe_unicode.substr(0, 2) == "U+") {
      if (!parse_codepoints(maybe_unicode, result_.font.codepoints[static_cast<std::size_t>(code)]))
        return fail(line_no, "bad code point '" + std::string(maybe_unicode) +
                                 "' (expected U+XXXX or U+XXXX+U+XXXX)");
      rest = probe;
    }
    std::string_view name = trim(rest);
    if (name.empty()) return fail(line_no, "glyph " + std::to_string(code) + " has no name");

    line_of(code) = line_no;
    result_.font.names[static_cast<std::size_t>(code)] = std::string(name);
    current_ = code;
    rows_ = 0;
    return true;
  }

  bool row(int line_no, std::string_view line) {
    if (current_ < 0)
      return fail(line_no,
                  "picture row before any glyph header (a header is \"CODE [0xHEX] NAME\")");
    // Characters are checked before the width, so a stray text line is told what it contains
    // rather than how long it is.
    for (char c : line) {
      if (c != kLit && c != kDark)
        return fail(line_no, "unknown character " + show_char(c) +
                                 " in picture row (use '#' for lit, '.' for dark)");
    }
    if (line.size() != static_cast<std::size_t>(kColumns))
      return fail(line_no, "picture row of glyph " + std::to_string(current_) + " is " +
                               std::to_string(line.size()) + " dots wide, expected " +
                               std::to_string(kColumns));
    // Also keeps the shift below within the eight bits of a column byte.
    if (rows_ == kRows)
      return fail(line_no, "glyph " + std::to_string(current_) + " has more than " +
                               std::to_string(kRows) + " picture rows");
    for (int col = 0; col < kColumns; ++col) {
      // A lit dot in row 2, column 0 of glyph 65 sets bit 2 (value 4) of byte 65 * 6 + 0 = 390.
      // The bytes start at zero, so dark dots need no write.
      if (line[static_cast<std::size_t>(col)] == kLit)
        result_.font.bytes[static_cast<std::size_t>(current_ * kColumns + col)] |=
            static_cast<std::uint8_t>(1U << rows_);
    }
    ++rows_;
    return true;
  }

  // Called when a glyph block ends: at the next header and at end of file.
  bool close_glyph() {
    if (current_ < 0) return true;
    // row() refuses a ninth row, so a difference here means too few.
    if (rows_ != kRows)
      return fail(line_of(current_), "glyph " + std::to_string(current_) + " has " +
                                         std::to_string(rows_) + " picture rows, expected " +
                                         std::to_string(kRows));
    current_ = -1;
    return true;
  }

  bool check_complete() {
    std::vector<int> missing;
    for (int code = 0; code < kGlyphCount; ++code)
      if (line_of(code) == 0) missing.push_back(code);
    if (missing.empty()) return true;
    constexpr std::size_t kListed = 8;
    std::string list;
    for (std::size_t i = 0; i < missing.size() && i < kListed; ++i)
      list += (i ? ", " : "") + std::to_string(missing[i]);
    if (missing.size() > kListed)
      list += " and " + std::to_string(missing.size() - kListed) + " more";
    return fail(last_line_, "end of file: no glyph for code" +
                                std::string(missing.size() > 1 ? "s " : " ") + list);
  }

  int& line_of(int code) { return defined_at_[static_cast<std::size_t>(code)]; }

  ParseResult result_;
  std::array<int, kGlyphCount> defined_at_{};  // header line per code, 0 = not yet seen
  int current_ = -1;                           // code whose rows are being read
  // Rows read so far for current_, and so the bit that the next row sets.
  int rows_ = 0;
  int last_line_ = 1;
};

}  // namespace

ParseResult parse(std::string_view text) { return Parser{}.run(text); }

bool codepoint_table(const Font& font, std::string& source, int& missing) {
  source =
      "// Generated by mkfont --codes from the font source: the Unicode text of each glyph.\n"
      "#include \"common/glyphs.h\"\n\n"
      "namespace common {\n\n"
      "const char32_t GLYPHCODEPOINTS[256][2] = {\n";
  for (int code = 0; code < kGlyphCount; ++code) {
    const CodePoints& cps = font.codepoints[static_cast<std::size_t>(code)];
    // Zero in the first place is what a header without a U+ word leaves. `source` then holds only
    // the start of the table and is of no use to the caller.
    if (cps[0] == 0) {
      missing = code;
      return false;
    }
    char line[64];
    std::snprintf(line, sizeof line, "    {0x%04X, 0x%04X},  // %d\n",
                  static_cast<unsigned>(cps[0]), static_cast<unsigned>(cps[1]), code);
    source += line;
  }
  source += "};\n\n}  // namespace common\n";
  return true;
}

std::string describe_error(std::string_view file, const ParseResult& result) {
  return std::string(file) + ":" + std::to_string(result.line) + ": " + result.message;
}

}  // namespace fontsource
