/*
 * Derives the directories to search for data files from the running executable's path.
 */
#include "platform/host/datadirs.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::vector<std::string> installedDataDirs() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return {};
  std::filesystem::path dir = exe.parent_path();
  std::vector<std::string> dirs;
  // For /opt/z/bin/zorp this gives /opt/z/share/zorp, then /opt/z/bin; the ".." is folded in the
  // text alone.
  dirs.push_back((dir / ".." / "share" / "zorp").lexically_normal().string());
  dirs.push_back(dir.lexically_normal().string());
  return dirs;
}

}  // namespace platform
