// The translation table and the log format that the emulator writes and the viewer reads.
//
// A log is the concatenation of the log forms of the received bytes: printable ASCII
// (32..126) as itself, 10, 13 and 27 raw, the 40 calculator and Latin-1 symbols as named
// codes such as "\->", every other byte as a backslash and three octal digits. An escape
// begins a graphics block: ESC, "(Gfx)", the count byte and then each data byte as two
// upper-case hexadecimal digits (a count of 0 announces 256 data bytes).
#pragma once
#include <array>
#include <string_view>

#include "common/chars.h"
#include "common/pstring.h"

namespace common {

using LOGCODE = PSTRING<4>;

constexpr char HEXCHARS[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                               '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
constexpr std::string_view GFXHEADER = "(Gfx)";
constexpr CHAR LOGESCAPE = ESCAPE;

struct NAMEDCODE {
  BYTE VALUE;
  char CODE[4];  // backslash and two characters, NUL-terminated
};

// The 40 named codes. The character after the backslash is never a digit.
constexpr NAMEDCODE NAMEDCODES[40] = {
    {128, "\\<)"}, {129, "\\x-"}, {130, "\\.V"}, {131, "\\v/"}, {132, "\\.S"}, {133, "\\GS"},
    {134, "\\|>"}, {135, "\\pi"}, {136, "\\.d"}, {137, "\\<="}, {138, "\\>="}, {139, "\\=/"},
    {140, "\\Ga"}, {141, "\\->"}, {142, "\\<-"}, {143, "\\|v"}, {144, "\\|^"}, {145, "\\Gg"},
    {146, "\\Gd"}, {147, "\\Ge"}, {148, "\\Gn"}, {149, "\\Gh"}, {150, "\\Gl"}, {151, "\\Gr"},
    {152, "\\Gs"}, {153, "\\Gt"}, {154, "\\Gw"}, {155, "\\GD"}, {156, "\\PI"}, {157, "\\GW"},
    {158, "\\[]"}, {159, "\\oo"}, {171, "\\<<"}, {176, "\\^o"}, {181, "\\Gm"}, {187, "\\>>"},
    {215, "\\.x"}, {216, "\\O/"}, {223, "\\Gb"}, {247, "\\:-"},
};

// The table entry of byte B: itself when printable, its named code, or its octal code.
// Entries 10, 13 and 27 are octal codes; the emulator writes those three bytes raw.
constexpr LOGCODE TRANSLATEENTRY(BYTE B) {
  LOGCODE entry;
  if (B >= 32 && B <= 126) {
    entry.APPEND(static_cast<char>(B));
    return entry;
  }
  for (const NAMEDCODE& named : NAMEDCODES) {
    if (named.VALUE == B) {
      entry = std::string_view(named.CODE, 3);
      return entry;
    }
  }
  entry.APPEND('\\');
  entry.APPEND(static_cast<char>('0' + B / 64));
  entry.APPEND(static_cast<char>('0' + B / 8 % 8));
  entry.APPEND(static_cast<char>('0' + B % 8));
  return entry;
}

// The whole table, built at compile time from the same selection.
constexpr std::array<LOGCODE, 256> BUILDTRANSLATETABLE() {
  std::array<LOGCODE, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = TRANSLATEENTRY(static_cast<BYTE>(b));
  return table;
}
inline constexpr std::array<LOGCODE, 256> TRANSLATETABLE = BUILDTRANSLATETABLE();

// The value of a hexadecimal digit, or -1 for any other character (lower case included).
constexpr int HEXVALUE(CHAR C) {
  for (int v = 0; v < 16; ++v) {
    if (HEXCHARS[v] == static_cast<char>(C)) return v;
  }
  return -1;
}

// Finding the byte of a code (the backslash and the characters after it) with one walk
// through a table built from TRANSLATETABLE: rows of 256 entries, one row for each
// start of a code, the characters after the backslash taken one at a time. An entry is
// 0 (no code goes on so), the number of the row for the code's next character, or
// CODEFOUND plus the byte whose code ends there. It is exact because no two entries are
// equal and no code is the start of another.
constexpr WORD CODEFOUND = 0x100;
constexpr int CODEROWS = 64;

struct CODELOOKUP {
  WORD NEXT[CODEROWS][256];
  int ROWS;
};

constexpr CODELOOKUP BUILDCODELOOKUP() {
  CODELOOKUP lookup{};
  lookup.ROWS = 1;  // row 0: the first character after the backslash
  for (int b = 0; b < 256; ++b) {
    const LOGCODE& code = TRANSLATETABLE[b];
    if (code.LEN < 2 || code.DATA[0] != '\\') continue;
    int row = 0;
    for (int at = 1; at < code.LEN; ++at) {
      WORD& entry = lookup.NEXT[row][static_cast<BYTE>(code.DATA[at])];
      if (at == code.LEN - 1) {
        entry = static_cast<WORD>(CODEFOUND + b);
      } else {
        if (entry == 0) entry = static_cast<WORD>(lookup.ROWS++);
        row = entry;
      }
    }
  }
  return lookup;
}
inline constexpr CODELOOKUP CODETABLE = BUILDCODELOOKUP();
static_assert(CODETABLE.ROWS <= CODEROWS);

// The byte whose table entry is CODE, or -1 when no entry is.
constexpr int FINDCODE(const LOGCODE& CODE) {
  if (CODE.LEN < 2 || CODE.DATA[0] != '\\') return -1;
  WORD entry = 0;
  for (int at = 1; at < CODE.LEN; ++at) {
    if (entry >= CODEFOUND) return -1;  // a code followed by more characters
    entry = CODETABLE.NEXT[entry][static_cast<BYTE>(CODE.DATA[at])];
    if (entry == 0) return -1;
  }
  return entry >= CODEFOUND ? entry - CODEFOUND : -1;
}

}  // namespace common
