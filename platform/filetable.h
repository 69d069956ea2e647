// DOS file handles on POSIX files: the machine's fixed table of open files, with the
// DOS error numbers, and output buffering (disk files buffered, character devices
// written through at once).
#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct stat;

#include "platform/types.h"

namespace platform {

// What a blocking open, read or write returns when an interruption cut it short (never a
// DOS error number): the program is to end as interrupted.
constexpr WORD kInterrupted = 0xFFFF;

class FileTable {
 public:
  static constexpr std::size_t kSlots = 8;
  static constexpr std::size_t kBufferSize = 64 * 1024;

  FileTable();
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Each returns 0 or a DOS error number, or kInterrupted; `slot` is 1-based. A call
  // that blocks (a FIFO nobody opens, a pipe nobody reads) gives up once an
  // interruption is requested.
  WORD open(std::string_view name, bool write, BYTE& slot);
  WORD create(std::string_view name, BYTE& slot);
  // A file of the current directory's own (the emulator's log), taken before anything
  // is done with it: never a symbolic link to a regular file or to nothing, never a file
  // with other hard links (5, the reason naming the link); a link to a device or a FIFO
  // is left to createOwn. A regular file there is locked (flock) and held so; one that
  // another process holds is refused with DOSSHARINGVIOLATION, the reason naming the
  // holder.
  WORD claimOwn(std::string_view name);
  // Creates it as create() does, with the same refusals, and locks it before it is
  // emptied (a FIFO too, once it opens); the claim's lock passes to it.
  WORD createOwn(std::string_view name, BYTE& slot);
  // A descriptor the caller opened and keeps (closing the slot leaves it open), written
  // through the table under NAME, which a failed call names.
  WORD adopt(int fd, std::string_view name, BYTE& slot) { return place(fd, false, name, slot); }
  // The system's error number (errno) of the last open or create that failed.
  int lastOpenError() const { return openError_; }
  // Why the last open, create or rename failed, in words: the system's for its error
  // number, or the table's own (a link, a lock's holder).
  std::string lastOpenReason() const;
  // Renames a file, replacing a file of the new name; a read-only file is neither
  // renamed nor replaced, and a read-only directory changes not.
  WORD rename(std::string_view from, std::string_view to);
  // The name of whoever holds a lock on an open file (set by the host machine): for a
  // line such as "another zorp (process 1234)"; unset, the table says "another program".
  static inline std::string (*lockHolder)(int fd) = nullptr;
  // The size of a named file in bytes, looked up without opening it (opening a pipe
  // could wait for a writer); a device or a pipe has none.
  WORD size(std::string_view name, LONGINT& bytes);
  // Reads up to `count` bytes; `got` tells how many.
  WORD read(BYTE slot, void* buffer, std::size_t count, std::size_t& got);
  WORD write(BYTE slot, const void* buffer, std::size_t count);
  // One character of a text file: 26 at the physical end or at a byte 26, for ever after.
  WORD readTextChar(BYTE slot, CHAR& ch);
  // Up to `count` characters of a text file, up to its end (as readTextChar finds it);
  // `got` is 0 only at the end.
  WORD readText(BYTE slot, CHAR* buffer, std::size_t count, std::size_t& got);
  WORD close(BYTE slot);
  // Writes out what every open file holds; the first error is returned, and the slot
  // that failed in `failed`.
  WORD flushAll(BYTE* failed = nullptr);
  // The name a slot was opened under ("standard output" for the empty name).
  std::string_view name(BYTE slot) const;
  // Both names are the same existing file (device and inode, so links and other
  // spellings too); the empty name is the standard output.
  static bool sameFile(std::string_view a, std::string_view b);
  // The name a symbolic link leads to, through every link of a chain, whether or not the
  // file there exists; empty when the name is no symbolic link.
  static std::string linkTarget(std::string_view name);
  // Writes out and closes every file (interruptions, stops, test teardown).
  void closeAll();
  // The file an interruption removes if it is still empty (see MARKINCOMPLETE).
  void markIncomplete(std::string_view name);
  // Writes out and closes every file, then removes an incomplete empty one.
  void closeAllOnInterruption();

 private:
  int openError_ = 0;
  std::string openReason_;  // beside openError_: the table's own words, when it has them
  WORD failOpen(int error, std::string reason = {});
  WORD checkOwn(const std::string& path);
  WORD lockOwn(int fd, const struct stat& st);
  int claim_ = -1;  // the locked file claimOwn took, until createOwn's own is locked
  struct Slot {
    int fd = -1;
    bool ownsFd = true;
    bool writeThrough = false;  // character devices get each write at once
    bool atEnd = false;         // a text read met the end
    std::size_t outCount = 0;
    std::size_t inPos = 0;
    std::size_t inCount = 0;
    std::string name;
  };
  Slot* find(BYTE slot);
  WORD flush(Slot& s);
  WORD place(int fd, bool ownsFd, std::string_view name, BYTE& slot);

  std::array<Slot, kSlots> slots_{};
  std::array<char, 256> incomplete_{};
  // One buffer per slot, made with the table and fixed for its whole life.
  using Buffers = std::array<std::array<BYTE, kBufferSize>, kSlots>;
  std::unique_ptr<Buffers> buffers_;
};

// The installed machine's file table.
FileTable& files();

// The DOS error number for a failed POSIX call (errno).
WORD dosError(int error, bool writing);

}  // namespace platform
