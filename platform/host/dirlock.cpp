#include "platform/host/dirlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {

namespace {

constexpr int kExitInUse = 75;  // EX_TEMPFAIL: another process has the directory

// The process holding a flock on the file with this device and inode, from /proc/locks
// ("1: FLOCK  ADVISORY  WRITE 1234 08:02:131074 0 EOF"); 0 when none is listed.
long lockHolder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, id;
    long pid = 0;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") fields >> kind;  // a waiter, listed under the holder
    if (!(fields >> mode >> access >> pid >> id) || kind != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (inode == st.st_ino && makedev(major, minor) == st.st_dev) return pid;
  }
  return 0;
}

}  // namespace

std::optional<int> lockWorkingDirectory(const char* program) {
  // Kept open, and so locked, until the process ends; not inherited by what it starts.
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
  if (errno != EWOULDBLOCK) {
    ::close(fd);
    return std::nullopt;
  }
  struct stat st {};
  long holder = ::fstat(fd, &st) == 0 ? lockHolder(st) : 0;
  ::close(fd);
  std::error_code error;
  std::string dir = std::filesystem::current_path(error).string();
  std::string who = holder > 0 ? std::string(" (process ") + std::to_string(holder) + ")" : "";
  std::fprintf(stderr, "%s: another %s%s is using this directory: %s\n", program, program,
               who.c_str(), dir.c_str());
  return kExitInUse;
}

}  // namespace platform
