// The programs' own options, looked at before anything is opened: --help, -h and /?
// print the usage text, zorp's --version its version, and zorp's one optional argument
// names the line for this run.
#pragma once
#include <optional>
#include <string>

namespace platform {

// zorp's command line. Returns the exit code when the program is to end here (help and
// version 0, a usage error 2, the text already printed); otherwise nullopt, with `line`
// the line named on the command line (empty: none).
std::optional<int> zorpCommandLine(int argc, char** argv, std::string& line);

// zorplog's: the usage text for --help, -h or /? as its first argument (exit code 0);
// anything else is the program's own to judge (nullopt).
std::optional<int> zorplogCommandLine(int argc, char** argv);

}  // namespace platform
