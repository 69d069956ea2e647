#include "platform/host/dirlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/host/holders.h"
#include "platform/machine.h"

namespace platform {

namespace {

constexpr int kExitInUse = 75;  // EX_TEMPFAIL: another process has the directory

std::string currentDirectory() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

// "PROGRAM: WHO is using this WHAT: WHERE", shown as printable text.
int inUse(const char* program, int fd, const char* what, const std::string& where) {
  struct stat st {};
  std::string who = ::fstat(fd, &st) == 0
                        ? holders::describeFlockHolder(st.st_dev, st.st_ino, program)
                        : std::string("another program");
  std::string line = std::string(program) + ": " + who + " is using this " + what + ": " + where;
  std::fprintf(stderr, "%s\n", printable(line).c_str());
  return kExitInUse;
}

// A file system that keeps no locks: said once, and the program goes on.
void cannotLock(const char* program, int error) {
  std::string reason = std::strerror(error);
  reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string line = std::string(program) + ": this directory can't be locked (" + reason +
                     "): a second " + program +
                     " started here would not be stopped: " + currentDirectory();
  std::fprintf(stderr, "%s\n", printable(line).c_str());
}

}  // namespace

std::optional<int> lockWorkingDirectory(const char* program) {
  // Kept open, and so locked, until the process ends; not inherited by what it starts.
  // A directory that can't be opened (no read permission) is held through the log the
  // program locks in it.
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
  int error = errno;
  if (error != EWOULDBLOCK) {
    ::close(fd);
    cannotLock(program, error);
    return std::nullopt;
  }
  int code = inUse(program, fd, "directory", currentDirectory());
  ::close(fd);
  return code;
}

}  // namespace platform
