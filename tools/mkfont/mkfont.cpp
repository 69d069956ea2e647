// mkfont SOURCE OUTPUT: turns the font source (font/font.txt) into FONT.DAT.
// mkfont --codes SOURCE OUTPUT: writes the C++ table of the glyphs' code points instead.
//
// Exit status 0 on success, 1 when the source is unreadable or malformed or
// the output cannot be written, 2 on wrong usage. On failure no OUTPUT is
// left behind, so a broken source never yields a stale-looking FONT.DAT.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

#include "fontsource.h"

namespace {

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  const bool codes = argc == 4 && std::string(argv[1]) == "--codes";
  if (argc != 3 && !codes) {
    std::cerr << "usage: mkfont [--codes] SOURCE OUTPUT\n";
    return 2;
  }
  const std::string source = argv[codes ? 2 : 1];
  const std::string output = argv[codes ? 3 : 2];

  std::string text;
  if (!read_file(source, text)) {
    std::cerr << "mkfont: cannot read " << source << ": " << std::strerror(errno) << '\n';
    return 1;
  }

  const fontsource::ParseResult result = fontsource::parse(text);
  std::error_code ec;
  if (!result.ok) {
    std::cerr << "mkfont: " << fontsource::describe_error(source, result) << '\n';
    std::filesystem::remove(output, ec);
    return 1;
  }

  std::string table;
  int missing = 0;
  if (codes && !fontsource::codepoint_table(result.font, table, missing)) {
    std::cerr << "mkfont: " << source << ": glyph " << missing << " has no code point (U+XXXX)\n";
    std::filesystem::remove(output, ec);
    return 1;
  }
  const char* data = codes ? table.data() : reinterpret_cast<const char*>(result.font.bytes.data());
  const std::size_t size = codes ? table.size() : result.font.bytes.size();

  // Write beside the target and rename, so readers never see half a file.
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
      std::cerr << "mkfont: cannot write " << temp << '\n';
      std::filesystem::remove(temp, ec);
      return 1;
    }
  }
  std::filesystem::rename(temp, output, ec);
  if (ec) {
    std::cerr << "mkfont: cannot rename " << temp << " to " << output << ": " << ec.message()
              << '\n';
    std::filesystem::remove(temp, ec);
    return 1;
  }
  return 0;
}
