#include "paper/filekinds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/dos.h"

namespace zorppaper {

bool isLogName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name == "ZORP.LOG" || name == "ZORP.BAK") return true;
  if (name.rfind("ZORP.BAK.", 0) != 0 || name.size() == 9) return false;
  for (std::size_t i = 9; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

bool onePlace(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (SAMEFILE(a == "-" ? std::string_view() : a, b == "-" ? std::string_view() : b)) return true;
  if (a == "-" || b == "-") return false;
  namespace fs = std::filesystem;
  std::error_code e1, e2;
  fs::path pa = fs::weakly_canonical(fs::absolute(std::string(a), e1), e1);
  fs::path pb = fs::weakly_canonical(fs::absolute(std::string(b), e2), e2);
  return !e1 && !e2 && pa == pb;
}

namespace {

// The bytes are UTF-8 text whose only controls are line feeds, tabs and form feeds; a
// character cut at the end of what was read counts as whole.
bool transcriptText(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (b < 0x20 || b == 0x7F) {
      if (b != '\n' && b != '\t' && b != '\f') return false;
      ++i;
      continue;
    }
    std::size_t length = b < 0x80         ? 1
                         : (b >> 5) == 6  ? 2
                         : (b >> 4) == 14 ? 3
                         : (b >> 3) == 30 ? 4
                                          : 0;
    if (length == 0) return false;
    for (std::size_t k = 1; k < length && i + k < n; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

FileKind kindOfFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FileKind::Missing;
  if (st.st_size == 0) return FileKind::Empty;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileKind::Other;
  unsigned char head[4096];
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n <= 0) return FileKind::Other;
  auto starts = [&](const char* signature, std::size_t length) {
    return static_cast<std::size_t>(n) >= length && std::memcmp(head, signature, length) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return FileKind::Png;
  if (starts("%PDF-", 5)) return FileKind::Pdf;
  if (starts("\x1f\x8b", 2)) return FileKind::Gzip;
  // Printer bytes start with an escape code, after any line feeds; a log that starts
  // with a graphics block has "(Gfx)" after its escape.
  std::size_t i = 0;
  while (i < static_cast<std::size_t>(n) && (head[i] == '\r' || head[i] == '\n' || head[i] == '\f'))
    ++i;
  if (i == static_cast<std::size_t>(n)) return FileKind::LineEnds;
  if (head[i] == 0x1B && (i + 1 == static_cast<std::size_t>(n) || head[i + 1] != '('))
    return FileKind::Printer;
  if (transcriptText(head, static_cast<std::size_t>(n))) return FileKind::Text;
  return FileKind::Other;
}

FileKind kindOfLogStart(const unsigned char* start, std::size_t n) {
  auto starts = [&](const char* signature, std::size_t length) {
    return n >= length && std::memcmp(start, signature, length) == 0;
  };
  if (starts("\x89PNG\r\n", 6)) return FileKind::Png;
  if (starts("%PDF-", 5)) return FileKind::Pdf;
  if (starts("\x1f\x8b", 2)) return FileKind::Gzip;
  return FileKind::Other;
}

const char* describe(FileKind kind) {
  switch (kind) {
    case FileKind::Missing:
      return "no file";
    case FileKind::Empty:
      return "an empty file";
    case FileKind::Png:
      return "a PNG picture";
    case FileKind::Pdf:
      return "a PDF document";
    case FileKind::Gzip:
      return "a gzip stream";
    case FileKind::Printer:
      return "printer bytes";
    case FileKind::LineEnds:
      return "a file of line ends only";
    case FileKind::Text:
      return "a transcript";
    case FileKind::Other:
      break;
  }
  return "a file of another kind";
}

const char* describe(OutputKind kind) {
  switch (kind) {
    case OutputKind::Png:
      return "a PNG picture";
    case OutputKind::Pdf:
      return "a PDF document";
    case OutputKind::Text:
      return "a transcript";
    case OutputKind::Printer:
      break;
  }
  return "printer bytes";
}

bool mayReplace(OutputKind kind, FileKind file) {
  switch (file) {
    case FileKind::Missing:
    case FileKind::Empty:
      return true;
    case FileKind::Png:
      return kind == OutputKind::Png;
    case FileKind::Pdf:
      return kind == OutputKind::Pdf;
    case FileKind::Printer:
      return kind == OutputKind::Printer;
    case FileKind::Text:
      return kind == OutputKind::Text;
    case FileKind::LineEnds:
      return kind == OutputKind::Text || kind == OutputKind::Printer;
    case FileKind::Gzip:
    case FileKind::Other:
      break;
  }
  return false;
}

}  // namespace zorppaper
