// What every program's command line shares, looked at before anything is opened: the
// words that ask for help and for the version, and the form of a usage error. Each
// program keeps its own usage text and option rules.
#pragma once
#include <string_view>

namespace platform::commandline {

// --help, -h or /?.
bool isHelp(std::string_view arg);

// "PROGRAM: MESSAGE" and "Try 'PROGRAM --help'." on standard error; returns the usage
// error's exit code.
int usageError(std::string_view program, std::string_view message);

}  // namespace platform::commandline
