// Output files. A regular file (or a new name) is written under a temporary name beside
// it and renamed into place once complete, so a failure never leaves half a file where
// the user looks; a device, a pipe and standard output ("-") are written directly.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "paper/zorppaper.h"

OUTPUTFILE OUTPUTS[OUTPUTKINDS];
OUTPUTKIND WRITING = PRINTOUTPUT;

const char* OPENFAILURE(WORD CODE) { return ERRORREASON(CODE).data(); }

void OPENOUTPUT(OUTPUTKIND K) {
  OUTPUTFILE& O = OUTPUTS[K];
  O.VIATEMPORARY = false;
  O.TEMPORARY[0] = 0;
  std::string_view NAME = O.NAME == "-" ? std::string_view() : O.NAME;
  if (!NAME.empty()) {
    struct stat ST {};
    if (NAME.size() + 32 > sizeof O.TEMPORARY) FAIL(O.NAME, ": the name is too long");
    std::memcpy(O.TEMPORARY, NAME.data(), NAME.size());
    O.TEMPORARY[NAME.size()] = 0;
    bool EXISTS = ::stat(O.TEMPORARY, &ST) == 0;
    O.TEMPORARY[0] = 0;
    if (EXISTS && S_ISDIR(ST.st_mode)) FAIL(O.NAME, ": is a directory");
    if (!EXISTS || S_ISREG(ST.st_mode)) {
      int N =
          std::snprintf(O.TEMPORARY, sizeof O.TEMPORARY, "%.*s.%ld.tmp",
                        static_cast<int>(NAME.size()), NAME.data(), static_cast<long>(::getpid()));
      if (N < 0 || N >= static_cast<int>(sizeof O.TEMPORARY))
        FAIL(O.NAME, ": the name is too long");
      O.VIATEMPORARY = true;
      NAME = O.TEMPORARY;
    }
  }
  if (WORD CODE = REWRITEFILE(O.FILE, NAME)) {
    O.TEMPORARY[0] = 0;
    FAIL(O.NAME, ": cannot write: ", ERRORREASON(CODE));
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
  if (O.VIATEMPORARY) {
    char PATH[sizeof O.TEMPORARY];
    std::snprintf(PATH, sizeof PATH, "%.*s", static_cast<int>(O.NAME.size()), O.NAME.data());
    if (std::rename(O.TEMPORARY, PATH) != 0)
      FAIL(O.NAME, ": cannot put the finished file in place");
    O.TEMPORARY[0] = 0;
  }
}

void DISCARDOUTPUTS() {
  for (OUTPUTFILE& O : OUTPUTS) {
    if (O.TEMPORARY[0] != 0) ::unlink(O.TEMPORARY);
    O.TEMPORARY[0] = 0;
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
