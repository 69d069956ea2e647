// The file table's files of the directory's own (the emulator's log and setup): never
// written through a symbolic link to a regular file, never a file with other hard links,
// and held by an exclusive lock, so that no two processes write one, whatever paths lead
// there.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/dos.h"
#include "platform/filechecks.h"
#include "platform/filetable.h"
#include "platform/machine.h"

namespace platform {

using namespace filechecks;

namespace {

// What a file of the directory's own is not: said after why it was refused.
constexpr const char* kOwnOnly = " (only a file of the directory's own is written)";

std::string hardLinks(const struct stat& st) {
  return "a file with " + std::to_string(st.st_nlink) + " hard links" + kOwnOnly;
}

}  // namespace

WORD FileTable::checkOwn(const std::string& path) {
  openError_ = 0;
  openReason_.clear();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;  // not there: made anew, or the open says why
  if (S_ISLNK(st.st_mode)) {
    std::error_code ignored;
    std::string target = std::filesystem::read_symlink(path, ignored).string();
    struct stat to {};
    if (::stat(path.c_str(), &to) != 0)
      return failOpen(EACCES, "a symbolic link to " + target + ", which is not there" + kOwnOnly);
    if (S_ISREG(to.st_mode)) return failOpen(EACCES, "a symbolic link to " + target + kOwnOnly);
    return 0;  // a device or a pipe, written as such
  }
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) return failOpen(EACCES, hardLinks(st));
  return 0;
}

// An exclusive lock on the open file: 0, or DOSSHARINGVIOLATION naming its holder. A file
// system without locks leaves it unlocked.
WORD FileTable::lockOwn(int fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return 0;
  failOpen(EWOULDBLOCK,
           (lockHolder ? lockHolder(fd) : std::string("another program")) + " is writing it");
  return DOSSHARINGVIOLATION;
}

WORD FileTable::claimOwn(std::string_view name) {
  std::string path(name);
  if (WORD error = checkOwn(path)) return error;
  // Opened for writing, not emptied: only a regular file is held (a pipe must not be
  // opened before its reader is there), and what can't be opened is left to createOwn.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  if (WORD error = lockOwn(fd, st)) {
    ::close(fd);
    return error;
  }
  if (claim_ >= 0) ::close(claim_);
  claim_ = fd;
  return 0;
}

WORD FileTable::createOwn(std::string_view name, BYTE& slot) {
  openReason_.clear();
  std::string path(name);
  if (WORD error = checkOwn(path)) return error;
  if (readOnlyFile(path)) return failOpen(EACCES);
  // A link left now leads to a device or a pipe, which is there (nothing is made at the
  // far end of a link); any other name is opened as itself, so that a link made since the
  // look above is not followed.
  struct stat st {};
  bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  sayWhenNoReader(path);
  // Not emptied on opening: the file may be another process's, until it is locked.
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (link ? 0 : O_CREAT | O_NOFOLLOW), 0666);
  } while (fd < 0 && errno == EINTR && !interruptionRequested());
  if (fd < 0 && errno == EINTR) return kInterrupted;
  if (fd < 0) {
    int error = errno;
    if (error == ELOOP && !link) return failOpen(EACCES, "a symbolic link" + std::string(kOwnOnly));
    if (error == ENOENT && !parentExists(path)) {
      failOpen(error);
      return DOSPATHNOTFOUND;
    }
    return failOpen(error);
  }
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return failOpen(error);
  }
  // The link was made to lead to a regular file since the look above: refused as then.
  if (link && S_ISREG(st.st_mode)) {
    ::close(fd);
    return failOpen(EACCES, "a symbolic link to a regular file" + std::string(kOwnOnly));
  }
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    ::close(fd);
    return failOpen(EACCES, hardLinks(st));
  }
  // The file claimed before is this one: its lock serves (a second one would meet it).
  struct stat claimed {};
  if (claim_ >= 0 && ::fstat(claim_, &claimed) == 0 && claimed.st_dev == st.st_dev &&
      claimed.st_ino == st.st_ino) {
    ::close(fd);
    fd = std::exchange(claim_, -1);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else if (WORD error = lockOwn(fd, st)) {
    ::close(fd);
    return error;
  }
  if (claim_ >= 0) ::close(std::exchange(claim_, -1));
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    int error = errno;
    ::close(fd);
    return failOpen(error);
  }
  return place(fd, true, name, slot);
}

}  // namespace platform
