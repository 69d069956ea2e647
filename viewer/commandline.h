// zorplog's command line as far as the host answers it: the usage text for --help, -h
// or /? as its first argument; anything else is the program's own to judge.
#pragma once
#include <optional>

namespace zorplog {

// The exit code when the program is to end here (help: 0), otherwise nullopt.
std::optional<int> commandLine(int argc, char** argv);

}  // namespace zorplog
