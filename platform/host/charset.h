// The character set a terminal speaks, as the locale names it (LC_ALL, LC_CTYPE, LANG):
// a terminal emulator started in a locale reads and sends that locale's characters. The
// terminal display draws in UTF-8 only where the locale is UTF-8, and the terminal's keys
// take a byte that begins no character there as Alt's 8-bit form.
#pragma once
#include <string>

namespace platform {

struct Charset {
  std::string name;  // as the locale names it: "UTF-8", "ANSI_X3.4-1968", "ISO-8859-1"
  bool utf8 = false;
  // Alt with a key arrives as the key's code + 128 and means Alt: the locale is not
  // UTF-8 and such a byte ('x' + 128) begins no character of it (the POSIX locale's ASCII).
  bool eightBitAlt = false;
};

// The character set of the locale `name` ("" the one the environment names). A locale
// that is not installed counts as UTF-8 when its name says so (a UTF-8 terminal that
// logged in over SSH to a machine without that locale), else as ASCII.
Charset charsetOf(const char* name);

// The environment's, looked up once.
const Charset& localeCharset();

}  // namespace platform
