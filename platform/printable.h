// The one form in which every console line shows a name or a value: control characters
// can't reach the terminal. Apart from the machine so that every program and tool, with a
// machine or without, shows its lines the same way.
#pragma once
#include <string>
#include <string_view>

namespace platform {

// `text` with every control character (and every byte that is no part of a UTF-8
// character, and the C1 controls) written as a backslash and three octal digits.
std::string printable(std::string_view text);

}  // namespace platform
