// zorplog's command line as far as the host answers it: the usage text for --help, -h
// or /? and the version for --version or -V, wherever they stand, and an unknown option
// as a usage error; the parameters are the program's own to judge.
#pragma once
#include <optional>

namespace zorplog {

// The exit code when the program is to end here (help and version 0, a usage error 64),
// otherwise nullopt.
std::optional<int> commandLine(int argc, char** argv);

}  // namespace zorplog
