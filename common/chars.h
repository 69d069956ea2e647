// Character codes and strings both programs use.
#pragma once
#include <string_view>

#include "platform/types.h"

namespace common {

// Ends every line the programs draw themselves.
constexpr std::string_view CRLF = "\r\n";
// The end of a DOS text file; reading a log returns it at the end, for ever.
constexpr CHAR CTRLZ = 26;
// The byte that starts a graphics block, on the line and in the log; also the first
// byte of every ESC/P printer command.
constexpr CHAR ESCAPE = 27;
// Starts a code in the log.
constexpr CHAR BACKSLASH = 92;

}  // namespace common
