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
  if (error == EINTR) return;
  std::string reason = std::strerror(error);
  reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  std::string line = std::string(program) + ": this directory can't be locked (" + reason +
                     "): a second " + program +
                     " started here would not be stopped: " + currentDirectory();
  std::fprintf(stderr, "%s\n", printable(line).c_str());
}

// A directory that can't be opened is held through the log the program locks in it. Where
// that log is there already, a lock tried on it and let go at once tells whether this
// file system keeps locks at all; a log yet to be made can't be tried. Only a regular
// file is opened: opening a pipe's reading end would let a zorp there that waits for its
// reader go on writing into a pipe about to be closed.
void tryLogLock(const char* program, const char* log) {
  struct stat named {};
  if (::lstat(log, &named) != 0 || !S_ISREG(named.st_mode)) return;
  int fd = ::open(log, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      ::flock(fd, LOCK_UN);
    } else if (errno != EWOULDBLOCK) {
      cannotLock(program, errno);
    }
  }
  ::close(fd);
}

}  // namespace

std::optional<int> lockWorkingDirectory(const char* program, const char* log) {
  // Kept open, and so locked, until the process ends; not inherited by what it starts.
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    tryLogLock(program, log);
    return std::nullopt;
  }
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
