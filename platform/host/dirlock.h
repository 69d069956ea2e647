// One program per working directory: an exclusive lock on the directory itself, held for
// as long as the process lives (the kernel drops it however the process ends, so a killed
// program leaves nothing stale behind). A directory that can't be opened (no read
// permission) is held through its log instead, which the program locks before it keeps
// or writes it.
#pragma once
#include <optional>

namespace platform {

// Locks the current directory for `program`. Another holder: one line on standard error
// naming the directory and what holds it, and the exit code to end with (75). Where
// nothing can be locked (a file system without locks: the directory, or where it can't
// be opened its log `log`) one line says so, and it goes unlocked.
std::optional<int> lockWorkingDirectory(const char* program, const char* log);

}  // namespace platform
