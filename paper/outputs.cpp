// Output files. A regular file (or a new name) is written under a temporary name beside
// it, made afresh, and renamed into place once complete with the mode of the file it
// replaces, so a failure never leaves half a file where the user looks; a device, a pipe
// and standard output ("-") are written directly.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "paper/zorppaper.h"
#include "platform/filetable.h"

namespace zorppaper {

OUTPUTFILE OUTPUTS[OUTPUTKINDS];
OUTPUTKIND WRITING = PRINTOUTPUT;

const char* OPENFAILURE(WORD CODE) { return ERRORREASON(CODE).data(); }

void OPENOUTPUT(OUTPUTKIND K) {
  OUTPUTFILE& O = OUTPUTS[K];
  O.TEMPORARY[0] = 0;
  O.HELD = -1;
  std::string_view NAME = O.NAME == "-" ? std::string_view() : O.NAME;
  char OPENED[64];
  if (!NAME.empty()) {
    struct stat ST {};
    if (NAME.size() + 32 > sizeof O.TEMPORARY) GIVEUP(O.NAME, ": the name is too long");
    std::memcpy(O.TEMPORARY, NAME.data(), NAME.size());
    O.TEMPORARY[NAME.size()] = 0;
    bool EXISTS = ::stat(O.TEMPORARY, &ST) == 0;
    O.TEMPORARY[0] = 0;
    if (EXISTS && S_ISDIR(ST.st_mode)) GIVEUP(O.NAME, ": is a directory");
    // A read-only file is not replaced, as the file services refuse to write one.
    if (EXISTS && S_ISREG(ST.st_mode) && (ST.st_mode & 0222) == 0)
      GIVEUP(O.NAME, ": cannot write: ", ERRORREASON(DOSACCESSDENIED));
    if (!EXISTS || S_ISREG(ST.st_mode)) {
      // A name of its own beside the output, made afresh (never a file or link that is
      // there already), and opened again through the descriptor that made it.
      std::snprintf(O.TEMPORARY, sizeof O.TEMPORARY, "%.*s.XXXXXX.tmp",
                    static_cast<int>(NAME.size()), NAME.data());
      O.HELD = ::mkstemps(O.TEMPORARY, 4);
      if (O.HELD < 0) {
        int ERROR = errno;
        O.TEMPORARY[0] = 0;
        // A new name of its own is missing only where its directory is.
        WORD CODE = ERROR == ENOENT ? DOSPATHNOTFOUND : platform::dosError(ERROR, true);
        GIVEUP(O.NAME, ": cannot write: ", ERRORREASON(CODE));
      }
      // The finished file keeps the mode of the one it replaces; a new one gets what a
      // file made by the program would.
      if (EXISTS) {
        O.MODE = ST.st_mode & 07777;
      } else {
        mode_t MASK = ::umask(0);
        ::umask(MASK);
        O.MODE = 0666 & ~MASK;
      }
      std::snprintf(OPENED, sizeof OPENED, "/proc/self/fd/%d", O.HELD);
      struct stat HELD {};
      struct stat AGAIN {};
      bool PROC = ::stat(OPENED, &AGAIN) == 0 && ::fstat(O.HELD, &HELD) == 0 &&
                  HELD.st_dev == AGAIN.st_dev && HELD.st_ino == AGAIN.st_ino;
      NAME = PROC ? std::string_view(OPENED) : std::string_view(O.TEMPORARY);
    }
  }
  if (WORD CODE = REWRITEFILE(O.FILE, NAME)) {
    GIVEUP(O.NAME, ": cannot write: ", ERRORREASON(CODE));
  }
}

void WRITEOUTPUT(OUTPUTKIND K, const void* BUFFER, unsigned long COUNT) {
  const BYTE* P = static_cast<const BYTE*>(BUFFER);
  WRITING = K;
  while (COUNT > 0) {
    WORD PART = COUNT > 32768 ? 32768 : static_cast<WORD>(COUNT);
    BLOCKWRITE(OUTPUTS[K].FILE, P, PART);
    P += PART;
    COUNT -= PART;
  }
  WRITING = PRINTOUTPUT;
}

void FINISHOUTPUT(OUTPUTKIND K) {
  OUTPUTFILE& O = OUTPUTS[K];
  WRITING = K;
  CLOSEFILE(O.FILE);
  WRITING = PRINTOUTPUT;
  if (O.HELD >= 0) {  // written under a temporary name
    char PATH[sizeof O.TEMPORARY];
    std::snprintf(PATH, sizeof PATH, "%.*s", static_cast<int>(O.NAME.size()), O.NAME.data());
    if (::fchmod(O.HELD, O.MODE) != 0) GIVEUP(O.NAME, ": cannot set the finished file's mode");
    ::close(O.HELD);
    O.HELD = -1;
    if (std::rename(O.TEMPORARY, PATH) != 0)
      GIVEUP(O.NAME, ": cannot put the finished file in place");
    O.TEMPORARY[0] = 0;
  }
}

void DISCARDOUTPUTS() {
  for (OUTPUTFILE& O : OUTPUTS) {
    if (O.TEMPORARY[0] != 0) ::unlink(O.TEMPORARY);
    O.TEMPORARY[0] = 0;
    if (O.HELD >= 0) ::close(O.HELD);
    O.HELD = -1;
  }
}

unsigned long long FILESIZE(std::string_view NAME) {
  char PATH[4096];
  if (NAME.size() >= sizeof PATH) return 0;
  std::snprintf(PATH, sizeof PATH, "%.*s", static_cast<int>(NAME.size()), NAME.data());
  struct stat ST {};
  if (::stat(PATH, &ST) != 0 || !S_ISREG(ST.st_mode)) return 0;
  return static_cast<unsigned long long>(ST.st_size);
}

}  // namespace zorppaper
