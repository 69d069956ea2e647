#include "paper/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "paper/filekinds.h"
#include "platform/dos.h"
#include "platform/filetable.h"
#include "platform/machine.h"

namespace zorppaper {

FileError::FileError(std::string_view file, std::string_view reason)
    : std::runtime_error(std::string(file) + ": " + std::string(reason)), file_(file) {}

std::string shownName(std::string_view name) {
  return name == "-" ? std::string("standard output") : std::string(name);
}

namespace {

constexpr std::size_t kHeld = 64 * 1024;
constexpr int kMostLinks = 40;

OutputFile* openOutputs = nullptr;  // for a machine stop, which unwinds no owner

std::string cannotWrite(WORD code) { return "cannot write: " + std::string(ERRORREASON(code)); }

// A link that names one of this process's own descriptors ("/proc/self/fd/1", which
// /dev/stdout leads to): the descriptor's number, else -1.
int ownDescriptor(const std::string& path) {
  std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& prefix : {std::string("/proc/self/fd/"), std::string("/dev/fd/"), own}) {
    if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) continue;
    char* end = nullptr;
    long n = std::strtol(path.c_str() + prefix.size(), &end, 10);
    if (*end == 0 && n >= 0 && n <= INT_MAX) return static_cast<int>(n);
  }
  return -1;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A link in a directory that anyone may write to and only owners delete from (such as
// /tmp) is followed only when it is the user's own or the directory owner's, as the
// kernel's protected_symlinks follows one through open(): another user's link there
// could lead to any file the user may write.
void refuseForeignLink(const std::string& name, const std::string& link, const struct stat& st) {
  std::string directory = directoryOf(link);
  struct stat d {};
  if (::stat(directory.empty() ? "." : directory.c_str(), &d) != 0) return;
  const bool shared = (d.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  if (shared && st.st_uid != ::geteuid() && st.st_uid != d.st_uid)
    throw FileError(shownName(name),
                    "is a link another user made in a directory anyone may "
                    "write to, which zorppaper does not follow");
}

}  // namespace

OutputFile::OutputFile(const std::string& name, OutputKind kind, bool force)
    : name_(name), kind_(kind), force_(force) {
  held_.reserve(kHeld);
  if (name == "-") {
    fd_ = STDOUT_FILENO;
    ownsFd_ = false;
  } else {
    if (isLogName(name))
      throw FileError(shownName(name),
                      "is named like one of zorp's logs, which zorppaper never replaces: "
                      "choose another name");
    // Where the name leads: through symbolic links to the file they name, which is then
    // written, so that the links stay links.
    std::string path = name;
    struct stat st {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
      if (int own = ownDescriptor(path); own >= 0) {
        fd_ = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) throw FileError(shownName(name), cannotWrite(platform::dosError(errno, true)));
        break;
      }
      exists = ::lstat(path.c_str(), &st) == 0;
      if (!exists || !S_ISLNK(st.st_mode)) break;
      if (hops == kMostLinks) throw FileError(shownName(name), "too many levels of symbolic links");
      refuseForeignLink(name, path, st);
      char target[PATH_MAX];
      ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
      if (n <= 0) break;
      target[n] = 0;
      path = target[0] == '/' ? std::string(target) : directoryOf(path) + target;
    }
    if (fd_ < 0) {
      if (path != name && isLogName(path))
        throw FileError(shownName(name),
                        "leads to " + path +
                            ", named like one of zorp's logs, which zorppaper never "
                            "replaces: choose another name");
      if (exists && S_ISDIR(st.st_mode)) throw FileError(shownName(name), "is a directory");
      if (exists && !S_ISREG(st.st_mode)) {
        openInPlace(path);
      } else {
        if (exists) refuseToReplace(path, st);
        openBeside(path, exists, st);
      }
    }
  }
  struct stat opened {};
  writeThrough_ = ::fstat(fd_, &opened) == 0 && S_ISCHR(opened.st_mode);
  next_ = openOutputs;
  openOutputs = this;
}

// The regular file at PATH (ST its status) may be replaced by this output, else FileError:
// a read-only file is not, as the file services refuse to write one, nor (unless forced)
// a file of another kind.
void OutputFile::refuseToReplace(const std::string& path, const struct stat& st) const {
  if ((st.st_mode & 0222) == 0) throw FileError(shown(), cannotWrite(DOSACCESSDENIED));
  if (force_) return;
  FileKind file = kindOfFile(path);
  if (!mayReplace(kind_, file))
    throw FileError(shown(), "is " + std::string(describe(file)) + ", not " + describe(kind_) +
                                 ": give --force to replace it");
}

// A device, a pipe or a socket: opened as it is, and written in place.
void OutputFile::openInPlace(const std::string& path) {
  struct stat st {};
  // A pipe is written once something reads it: until then the open waits, and says so.
  if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) {
      ::close(probe);
    } else if (errno == ENXIO) {
      platform::machine().consoleLine(path +
                                      " is a pipe that nothing reads yet: waiting for a reader");
    }
  }
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR && !platform::interruptionRequested());
  if (fd_ < 0 && errno == EINTR) platform::machine().service();  // ends it as interrupted
  if (fd_ < 0) throw FileError(shown(), cannotWrite(platform::dosError(errno, true)));
}

// A regular file or a new name: a name of its own beside it, made afresh (never a file
// or link that is there already).
void OutputFile::openBeside(const std::string& path, bool exists, const struct stat& st) {
  std::string temporary = path + ".XXXXXX.tmp";
  fd_ = ::mkstemps(temporary.data(), 4);
  if (fd_ < 0) {
    int error = errno;
    // A new name of its own is missing only where its directory is.
    throw FileError(
        shown(), cannotWrite(error == ENOENT ? DOSPATHNOTFOUND : platform::dosError(error, true)));
  }
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  temporary_ = temporary;
  target_ = path;
  existed_ = exists;
  if (exists) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  // The finished file keeps the mode, owner and group of the one it replaces (a setgid
  // or sticky bit too); a new one gets what a file made by the program would.
  if (exists) {
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  for (OutputFile** p = &openOutputs; *p; p = &(*p)->next_) {
    if (*p == this) {
      *p = next_;
      break;
    }
  }
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
}

void OutputFile::discardAll() noexcept {
  while (openOutputs) openOutputs->discard();
}

void OutputFile::writeFailed(int error) const {
  throw FileError(shown(), cannotWrite(platform::dosError(error, true)));
}

void OutputFile::flush() {
  const unsigned char* p = held_.data();
  std::size_t left = held_.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) {
      // A write that blocks (a pipe nobody reads) gives up once an interruption is asked.
      if (platform::interruptionRequested()) platform::machine().service();
      continue;
    }
    if (n < 0) writeFailed(errno);
    if (n == 0) writeFailed(ENOSPC);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  held_.clear();
}

void OutputFile::write(const void* data, std::size_t size) {
  // Whole buffers go out, as the machine's files write them.
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    std::size_t n = kHeld - held_.size() < size ? kHeld - held_.size() : size;
    held_.insert(held_.end(), p, p + n);
    p += n;
    size -= n;
    if (held_.size() == kHeld) flush();
  }
  if (writeThrough_) flush();
}

int OutputFile::descriptor() {
  flush();
  return fd_;
}

void OutputFile::close() {
  if (fd_ < 0) return;
  flush();
  std::vector<unsigned char>().swap(held_);
  if (!temporary_.empty()) {
    if (uid_ != static_cast<uid_t>(-1)) {
      [[maybe_unused]] int ignored = ::fchown(fd_, uid_, gid_);
    }
    if (::fchmod(fd_, mode_) != 0) throw FileError(shown(), "cannot set the finished file's mode");
  }
  int fd = fd_;
  fd_ = -1;
  if (ownsFd_ && ::close(fd) != 0) writeFailed(errno);
}

void OutputFile::placeFailed(int error) const {
  throw FileError(shown(), "cannot put the finished file in place: " +
                               std::string(ERRORREASON(platform::dosError(error, true))));
}

// The finished file under a name that is free: 0, else the reason (EEXIST: taken). Where
// the file system can't take a name only while it is free, a hard link can; where neither
// can (a FAT file system), the plain rename.
int OutputFile::placeUnderFreeName() const {
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(temporary_.c_str(), target_.c_str()) == 0) {
    ::unlink(temporary_.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  return std::rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno;
}

// The finished file under its name. A long run leaves time for another file to take the
// name after the checks at the open: whatever is there now and was not then is checked as
// at the open, and replaced only if that allows it.
void OutputFile::putInPlace() {
  bool look = existed_;  // a new name is taken while free, and looked at only if it is not
  for (int tries = 0;; ++tries) {
    if (look) {
      struct stat now {};
      if (::lstat(target_.c_str(), &now) == 0) {
        if (!existed_ || now.st_dev != device_ || now.st_ino != inode_) {
          if (S_ISDIR(now.st_mode)) throw FileError(shown(), "is a directory");
          if (!S_ISREG(now.st_mode))
            throw FileError(shown(),
                            "was made a link, a device or a pipe while zorppaper worked: left "
                            "as it is, and nothing written");
          refuseToReplace(target_, now);
        }
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) placeFailed(errno);
        return;
      }
      if (errno != ENOENT) placeFailed(errno);
    }
    look = true;
    // Taken meanwhile: looked at as above, a few times over if it keeps changing.
    int error = placeUnderFreeName();
    if (error == 0) return;
    if (error != EEXIST || tries == 3) placeFailed(error);
  }
}

void OutputFile::finish() {
  close();
  if (!temporary_.empty()) {
    putInPlace();
    temporary_.clear();
  }
  discard();  // off the list of open outputs; nothing is left to remove
}

}  // namespace zorppaper
