// What the file table's parts share of looking at a path before it is opened.
#pragma once
#include <string>

namespace platform::filechecks {

// The directory a path names its file in exists.
bool parentExists(const std::string& path);
// DOS refuses to write a file whose read-only attribute is set; here that is a file with
// no write permission bit, so that the rule holds for every user, root included.
bool readOnlyFile(const std::string& path);
// The same rule for the directory a file is renamed in.
bool readOnlyDirectory(const std::string& path);
// A pipe is written once something reads it: until then the open waits, and says so.
void sayWhenNoReader(const std::string& path);

}  // namespace platform::filechecks
