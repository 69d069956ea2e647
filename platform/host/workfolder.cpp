#include "platform/host/workfolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/dos.h"
#include "platform/filetable.h"
#include "platform/machine.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

std::string desktopFolder() {
  std::string home = homeFolder();
  if (home.empty()) return "";
  return (fs::path(home) / "zorp").string();
}

std::optional<int> enterFolder(const char* program, const std::string& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (!error && ::chdir(dir.c_str()) != 0) error = std::error_code(errno, std::generic_category());
  if (!error) return std::nullopt;
  std::string reason = error.message();
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::fprintf(stderr, "%s: cannot work in %s: %s\n", program, printable(dir).c_str(),
               reason.c_str());
  // A name in the way that is not a folder is a path that leads nowhere.
  int code = error.value() == EEXIST || error.value() == ENOTDIR ? DOSPATHNOTFOUND
                                                                 : dosError(error.value(), true);
  return code;
}

std::string folderForTitle(const std::string& dir) {
  std::error_code error;
  fs::path absolute = fs::absolute(dir, error);
  std::string shown = error ? dir : absolute.lexically_normal().string();
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  std::string home = homeFolder();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (!home.empty() && home != "/" && shown.compare(0, home.size(), home) == 0 &&
      (shown.size() == home.size() || shown[home.size()] == '/')) {
    shown = "~" + shown.substr(home.size());
  }
  return shown;
}

}  // namespace platform
