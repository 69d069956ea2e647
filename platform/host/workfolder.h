// The folder a program is told to work in (zorp --folder DIR, zorp --desktop) instead of
// the current directory: made if missing, parents and all, then made the current
// directory, so that every file the program keeps "here" is kept there.
#pragma once
#include <optional>
#include <string>

namespace platform {

// The per-user folder a start from the desktop's menu works in: zorp in the home folder
// ($HOME, else the password database's). Empty when there is no home folder.
std::string desktopFolder();

// Makes `dir` where it is missing and changes into it. A failure: one line on standard
// error, "PROGRAM: cannot work in DIR: REASON", and the exit code to end with (the DOS
// error number, 3 path not found or 5 access denied).
std::optional<int> enterFolder(const char* program, const std::string& dir);

// `dir` as a person reads it in a title, made absolute from the current directory (so
// asked before entering it): the home folder at its start shown as ~.
std::string folderForTitle(const std::string& dir);

}  // namespace platform
