#include "platform/host/charset.h"

#include <langinfo.h>
#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

// The locale name the environment gives the character type, as setlocale reads it.
std::string environmentLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

bool namesUtf8(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
}

}  // namespace

Charset charsetOf(const char* name) {
  Charset charset;
  // A locale object of its own, so that the program's own locale (the C locale its code
  // is written for) stays as it is.
  locale_t locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (!locale) {
    std::string given = *name ? std::string(name) : environmentLocale();
    charset.utf8 = namesUtf8(given);
    charset.name = charset.utf8 ? "UTF-8" : "ANSI_X3.4-1968";
    charset.eightBitAlt = !charset.utf8;
    return charset;
  }
  charset.name = ::nl_langinfo_l(CODESET, locale);
  charset.utf8 = namesUtf8(charset.name);
  if (!charset.utf8) {
    locale_t before = ::uselocale(locale);
    mbstate_t state{};
    wchar_t character = 0;
    char altX = static_cast<char>('x' + 128);
    charset.eightBitAlt = ::mbrtowc(&character, &altX, 1, &state) == static_cast<std::size_t>(-1);
    ::uselocale(before);
  }
  ::freelocale(locale);
  return charset;
}

const Charset& localeCharset() {
  static const Charset charset = charsetOf("");
  return charset;
}

}  // namespace platform
