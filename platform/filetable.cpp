#include "platform/filetable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>

#include "platform/dos.h"
#include "platform/filechecks.h"
#include "platform/machine.h"

namespace platform {

namespace filechecks {

// Separates DOS error 3 from 2, as ENOENT covers both a missing file and a missing directory. For
// "a/b" it looks at "a", for "/b" at "/"; a bare name lies in the current directory, taken as
// present.
bool parentExists(const std::string& path) {
  auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return true;
  std::string parent = cut == 0 ? "/" : path.substr(0, cut);
  struct stat st {};
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS refuses to write a file whose read-only attribute is set; here that is a file
// with no write permission bit, so that the rule holds for every user, root included.
bool readOnlyFile(const std::string& path) {
  // Mode 0444 has none of the 0222 bits and is refused; 0644 keeps one and passes. A name that
  // can't be looked up counts as writable, so creating a new file goes ahead.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// The same rule for the directory a file is renamed in: one with no write permission bit
// refuses it.
bool readOnlyDirectory(const std::string& path) {
  auto cut = path.find_last_of('/');
  std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  struct stat st {};
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
}

void sayWhenNoReader(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
  } else if (errno == ENXIO) {
    if (Machine* m = installedMachine()) {
      m->consoleLine(path + " is a pipe that nothing reads yet: waiting for a reader");
    }
  }
}

}  // namespace filechecks

using namespace filechecks;

// WRITING picks between the paired codes: a full disk gives 101 when writing, and an errno without
// a case, such as EIO, gives 160 when writing and 161 when reading.
WORD dosError(int error, bool writing) {
  switch (error) {
    case ENOENT:
      return DOSFILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DOSPATHNOTFOUND;
    case EMFILE:
    case ENFILE:
      return DOSTOOMANYFILES;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return DOSACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return writing ? DOSWRITEERROR : DOSREADERROR;
    case ENXIO:
    case ENODEV:
    case EBUSY:
      return DOSDEVICENOTREADY;
    default:
      return writing ? DOSDEVICEWRITEFAULT : DOSDEVICEREADFAULT;
  }
}

// The buffers start unfilled; inCount and outCount mark how much of one holds real bytes.
FileTable::FileTable() : buffers_(std::make_unique_for_overwrite<Buffers>()) {}

FileTable::~FileTable() { closeAll(); }

FileTable::Slot* FileTable::find(BYTE slot) {
  if (slot == 0 || slot > kSlots || slots_[slot - 1].fd < 0) return nullptr;
  return &slots_[slot - 1];
}

WORD FileTable::failOpen(int error, std::string reason) {
  openError_ = error;
  openReason_ = std::move(reason);
  return dosError(error, true);
}

std::string FileTable::lastOpenReason() const {
  if (!openReason_.empty()) return openReason_;
  if (openError_ == 0) return {};
  std::string reason = std::strerror(openError_);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

// Takes the lowest free slot and sets SLOT only on success. With the table full it closes a
// descriptor it was to own, so the caller has nothing to clean up.
WORD FileTable::place(int fd, bool ownsFd, std::string_view name, BYTE& slot) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slots_[i].fd < 0) {
      // Starting from a fresh Slot clears the positions and the end mark left by the slot's
      // previous file.
      Slot s;
      s.fd = fd;
      s.ownsFd = ownsFd;
      struct stat st {};
      // A character device gets its bytes at once; files and pipes are collected in the buffer.
      s.writeThrough = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
      s.name = name.empty() ? std::string_view("standard output") : name;
      slots_[i] = s;
      slot = static_cast<BYTE>(i + 1);
      return 0;
    }
  }
  if (ownsFd) ::close(fd);
  return DOSTOOMANYFILES;
}

WORD FileTable::open(std::string_view name, bool write, BYTE& slot) {
  openReason_.clear();
  std::string path(name);
  if (path.empty()) {
    openError_ = ENOENT;
    return DOSFILENOTFOUND;
  }
  if (write && readOnlyFile(path)) {
    openError_ = EACCES;
    return DOSACCESSDENIED;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !interruptionRequested());
  if (fd < 0 && errno == EINTR) return kInterrupted;
  if (fd < 0) {
    int error = errno;
    openError_ = error;
    if (error == ENOENT && !parentExists(path)) return DOSPATHNOTFOUND;
    return dosError(error, false);
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    openError_ = EISDIR;
    return DOSACCESSDENIED;
  }
  return place(fd, true, name, slot);
}

WORD FileTable::create(std::string_view name, BYTE& slot) {
  openReason_.clear();
  if (name.empty()) return place(STDOUT_FILENO, false, name, slot);
  std::string path(name);
  if (readOnlyFile(path)) {
    openError_ = EACCES;
    return DOSACCESSDENIED;
  }
  sayWhenNoReader(path);
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR && !interruptionRequested());
  if (fd < 0 && errno == EINTR) return kInterrupted;
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT && !parentExists(path)) {
      failOpen(error);
      return DOSPATHNOTFOUND;
    }
    return failOpen(error);
  }
  return place(fd, true, name, slot);
}

WORD FileTable::rename(std::string_view from, std::string_view to) {
  std::string source(from);
  std::string target(to);
  openError_ = 0;
  openReason_.clear();
  if (source.empty() || target.empty()) return 2;
  if (readOnlyFile(source) || readOnlyFile(target)) return 5;
  if (readOnlyDirectory(source) || readOnlyDirectory(target)) return 5;
  if (::rename(source.c_str(), target.c_str()) != 0) {
    int error = errno;
    openError_ = error;
    if (error == ENOENT && !parentExists(source)) return 3;
    if (error == ENOENT && !parentExists(target)) return 3;
    return dosError(error, true);
  }
  return 0;
}

WORD FileTable::size(std::string_view name, LONGINT& bytes) {
  bytes = 0;
  std::string path(name);
  if (path.empty()) return 2;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int error = errno;
    if (error == ENOENT && !parentExists(path)) return 3;
    return dosError(error, false);
  }
  if (S_ISREG(st.st_mode)) {
    // A size beyond LONGINT is cut to its largest value instead of wrapping round.
    bytes = static_cast<LONGINT>(std::min<off_t>(st.st_size, std::numeric_limits<LONGINT>::max()));
  }
  return 0;
}

WORD FileTable::read(BYTE slot, void* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  Slot* s = find(slot);
  if (!s) return DOSINVALIDHANDLE;
  auto* out = static_cast<BYTE*>(buffer);
  // A pipe may deliver less than asked, so reading goes on to COUNT or the end. A short GOT with
  // result 0 means the end was reached; the caller judges whether that is an error.
  while (got < count) {
    ssize_t n = ::read(s->fd, out + got, count - got);
    if (n < 0 && errno == EINTR) {
      if (interruptionRequested()) return kInterrupted;
      continue;
    }
    if (n < 0) return dosError(errno, false);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

WORD FileTable::readTextChar(BYTE slot, CHAR& ch) {
  // The end, or a byte 26, reads as 26.
  std::size_t got = 0;
  WORD error = readText(slot, &ch, 1, got);
  if (got == 0) ch = 26;
  return error;
}

WORD FileTable::readText(BYTE slot, CHAR* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  Slot* s = find(slot);
  if (!s) return DOSINVALIDHANDLE;
  if (s->atEnd || count == 0) return 0;
  // Refills only an empty buffer, with a single read, so a line typed at a terminal is handed over
  // without waiting for more. Fewer than COUNT characters is therefore no sign of the end.
  if (s->inPos == s->inCount) {
    ssize_t n;
    do {
      n = ::read(s->fd, (*buffers_)[slot - 1].data(), kBufferSize);
    } while (n < 0 && errno == EINTR && !interruptionRequested());
    if (n < 0 && errno == EINTR) return kInterrupted;
    if (n < 0) return dosError(errno, false);
    s->inPos = 0;
    s->inCount = static_cast<std::size_t>(n);
    if (n == 0) {
      s->atEnd = true;
      return 0;
    }
  }
  const BYTE* from = (*buffers_)[slot - 1].data() + s->inPos;
  std::size_t n = std::min(count, s->inCount - s->inPos);
  // With "AB", 26, "C" buffered and COUNT 10, N becomes 2 and "AB" is returned; atEnd makes later
  // calls return nothing, so "C" is never delivered.
  if (const void* end = std::memchr(from, 26, n)) {
    n = static_cast<std::size_t>(static_cast<const BYTE*>(end) - from);
    s->atEnd = true;
  }
  std::memcpy(buffer, from, n);
  s->inPos += n;
  got = n;
  return 0;
}

namespace {

WORD writeAll(int fd, const BYTE* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, data + done, count - done);
    // EAGAIN is tested here too, so that a stalled output can still be interrupted.
    if (n < 0 && (errno == EINTR || errno == EAGAIN) && interruptionRequested())
      return kInterrupted;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      ::usleep(1000);
      continue;
    }
    if (n < 0) return dosError(errno, true);
    // Counts as a failed write; trying again could loop forever.
    if (n == 0) return DOSWRITEERROR;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

WORD FileTable::flush(Slot& s) {
  if (s.outCount == 0) return 0;
  // S must be an element of slots_, not a copy: its address gives the index of its buffer.
  std::size_t index = static_cast<std::size_t>(&s - slots_.data());
  WORD error = writeAll(s.fd, (*buffers_)[index].data(), s.outCount);
  // Cleared even after a failure: part of the bytes may already be out, and a later flush must not
  // send them twice.
  s.outCount = 0;
  return error;
}

WORD FileTable::write(BYTE slot, const void* buffer, std::size_t count) {
  Slot* s = find(slot);
  if (!s) return DOSINVALIDHANDLE;
  const auto* data = static_cast<const BYTE*>(buffer);
  if (s->writeThrough) return writeAll(s->fd, data, count);
  auto& out = (*buffers_)[slot - 1];
  while (count > 0) {
    // A full buffer is written when further bytes arrive, so a failure can show up in a later
    // write or in close.
    if (s->outCount == kBufferSize) {
      if (WORD error = flush(*s)) return error;
    }
    std::size_t n = std::min(count, kBufferSize - s->outCount);
    std::memcpy(out.data() + s->outCount, data, n);
    s->outCount += n;
    data += n;
    count -= n;
  }
  return 0;
}

WORD FileTable::close(BYTE slot) {
  Slot* s = find(slot);
  if (!s) return DOSINVALIDHANDLE;
  // The slot is freed even when this fails, and the flush error takes precedence over one from
  // closing.
  WORD error = flush(*s);
  if (s->ownsFd && ::close(s->fd) != 0 && !error && errno != EINTR) error = dosError(errno, true);
  s->fd = -1;
  return error;
}

// Goes on past a failure so that the other files still get their bytes; the result and FAILED
// describe the first one.
WORD FileTable::flushAll(BYTE* failed) {
  WORD first = 0;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slots_[i].fd >= 0) {
      WORD error = flush(slots_[i]);
      if (!first && error) {
        first = error;
        if (failed) *failed = static_cast<BYTE>(i + 1);
      }
    }
  }
  return first;
}

std::string_view FileTable::name(BYTE slot) const {
  if (slot == 0 || slot > kSlots) return {};
  // Still answers after close, which resets only the descriptor, so a message can name the file
  // until the slot is reused.
  return slots_[slot - 1].name;
}

bool FileTable::sameFile(std::string_view a, std::string_view b) {
  auto look = [](std::string_view name, struct stat& st) {
    if (name.empty()) return ::fstat(STDOUT_FILENO, &st) == 0;
    return ::stat(std::string(name).c_str(), &st) == 0;
  };
  struct stat sa {
  }, sb{};
  return look(a, sa) && look(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string FileTable::linkTarget(std::string_view name) {
  std::filesystem::path path(name);
  std::error_code error;
  bool link = false;
  // A chain longer than the system follows leads nowhere.
  for (int step = 0; step < 40 && std::filesystem::is_symlink(path, error); ++step) {
    std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
    link = true;
  }
  return link ? path.string() : std::string();
}

void FileTable::closeAll() {
  if (claim_ >= 0) ::close(std::exchange(claim_, -1));
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slots_[i].fd >= 0) close(static_cast<BYTE>(i + 1));
  }
}

// An empty name clears the mark, as closeAllOnInterruption takes an empty string for none.
void FileTable::markIncomplete(std::string_view name) {
  std::size_t n = std::min(name.size(), incomplete_.size() - 1);
  if (n > 0) std::memcpy(incomplete_.data(), name.data(), n);
  incomplete_[n] = 0;
}

void FileTable::closeAllOnInterruption() {
  // Must come before the size test: bytes still in a buffer leave the file at size 0, and it would
  // be removed as empty.
  closeAll();
  if (incomplete_[0] == 0) return;
  struct stat st {};
  if (::stat(incomplete_.data(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    ::unlink(incomplete_.data());
  }
  incomplete_[0] = 0;
}

}  // namespace platform
