// Each glyph's character as one ASCII character, for a terminal whose locale is not
// UTF-8: the printable ASCII as itself, Latin-1 letters without their accents, Greek
// letters and symbols as their look-alikes, anything else as '?'.
#include "platform/host/displays/terminalscreen.h"

namespace platform {

char asciiStandIn(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
  // Latin-1 from U+00A0: signs as their look-alikes, letters without their accents.
  static constexpr char kLatin1[] =
      " !cL*Y|S\"ca<--r-o+23'uP.,1o>///?AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/"
      "ouuuuypy";
  static_assert(sizeof kLatin1 == 0x60 + 1);
  if (c >= 0xA0 && c <= 0xFF) return kLatin1[c - 0xA0];
  switch (c) {
    case U'\u03B1':  // alpha
      return 'a';
    case U'\u03B3':  // gamma
      return 'y';
    case U'\u03B4':  // delta
      return 'd';
    case U'\u03B5':  // epsilon
      return 'e';
    case U'\u03B7':  // eta
      return 'n';
    case U'\u03B8':  // theta
      return '0';
    case U'\u03BB':  // lambda
      return 'L';
    case U'\u03C0':  // pi
      return 'p';
    case U'\u03C1':  // rho
      return 'p';
    case U'\u03C3':  // sigma
      return 'o';
    case U'\u03C4':  // tau
      return 't';
    case U'\u03C9':  // omega
      return 'w';
    case U'\u0394':  // capital delta
      return 'D';
    case U'\u03A0':  // capital pi
      return 'P';
    case U'\u03A3':  // capital sigma
      return 'E';
    case U'\u03A9':  // capital omega
      return 'O';
    case U'\u2220':  // angle
    case U'\u2264':  // less-than or equal
    case U'\u2190':  // leftwards arrow
      return '<';
    case U'\u2265':  // greater-than or equal
    case U'\u2192':  // rightwards arrow
    case U'\u25B8':  // right-pointing triangle
      return '>';
    case U'\u2191':  // upwards arrow
      return '^';
    case U'\u2193':  // downwards arrow
    case U'\u221A':  // square root
      return 'v';
    case U'\u2207':  // nabla
      return 'V';
    case U'\u222B':  // integral
      return 'S';
    case U'\u2202':  // partial differential
      return 'd';
    case U'\u2260':  // not equal
    case U'\u25A0':  // filled square
      return '#';
    case U'\u221E':  // infinity
      return '8';
    default:
      return '?';
  }
}

}  // namespace platform
