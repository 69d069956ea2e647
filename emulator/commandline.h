// zorp's command line, looked at before anything is opened: --help, -h and /? print the
// usage text and --version or -V the version, wherever they stand; an unknown option is
// a usage error; the one optional argument names the line for this run.
#pragma once
#include <optional>
#include <string>

namespace zorp {

// Returns the exit code when the program is to end here (help and version 0, a usage
// error, the text already printed); otherwise nullopt, with `line` the line named on the
// command line (empty: none).
std::optional<int> commandLine(int argc, char** argv, std::string& line);

}  // namespace zorp
