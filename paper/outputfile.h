// An output file, owned: its descriptor and, for a regular file, the temporary name it is
// written under beside the file it makes, renamed into place once complete. Whatever
// ends its owner's work without finish() discards it; a device, a pipe, a terminal and
// standard output are written in place and never renamed over.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "paper/options.h"

namespace zorppaper {

// An error found while working, with the name of the file it concerns as a message shows
// it (an output's through shownName).
class FileError : public std::runtime_error {
 public:
  FileError(std::string_view file, std::string_view reason);
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

// The name as a message shows it: "standard output" for "-".
std::string shownName(std::string_view name);

class OutputFile {
 public:
  // Opens NAME ("-": standard output) for an output of KIND. It refuses a name zorp
  // gives its logs, a directory, a read-only file and (unless FORCE) an existing file of
  // another kind than KIND. Throws FileError.
  OutputFile(const std::string& name, OutputKind kind, bool force);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const void* data, std::size_t size);
  // Writes out what is held and closes the file, with the mode, owner and group of the
  // file it replaces, for finish() to put in place: so that a writer of many files (a
  // picture in thousands of parts) holds no descriptor or buffer for those it is done
  // with. Throws FileError.
  void close();
  // Closes the file (if not yet) and puts it in place. A file that took the name since the
  // open is checked as at the open, and kept if it may not be replaced. Throws FileError.
  void finish();
  // The descriptor, for a writer that writes it itself (the printer, through the
  // machine's file table); what write() holds is written out first.
  int descriptor();
  const std::string& name() const { return name_; }
  // Written under a temporary name, to replace or make a regular file at the end (not in
  // place: standard output, a device, a pipe).
  bool writtenBeside() const { return !temporary_.empty(); }
  std::string shown() const { return shownName(name_); }

  // Every output still open is discarded: for a machine stop, which ends the program
  // without returning to the owners.
  static void discardAll() noexcept;

 private:
  void openInPlace(const std::string& path);
  void openBeside(const std::string& path, bool exists, const struct stat& st);
  void refuseToReplace(const std::string& path, const struct stat& st) const;
  void putInPlace();
  int placeUnderFreeName() const;
  void flush();
  void discard() noexcept;
  [[noreturn]] void writeFailed(int error) const;
  [[noreturn]] void placeFailed(int error) const;

  std::string name_;
  OutputKind kind_;
  bool force_;
  std::string target_;    // the file put in place at the end, links followed
  bool existed_ = false;  // a file was there at the open: this one, if it still is
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string temporary_;  // empty when written in place
  int fd_ = -1;
  bool ownsFd_ = true;
  bool writeThrough_ = false;  // a character device gets each write at once
  mode_t mode_ = 0;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
  std::vector<unsigned char> held_;
  OutputFile* next_ = nullptr;  // the outputs open, for discardAll
};

}  // namespace zorppaper
