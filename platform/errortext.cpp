// The words for the DOS error numbers, for every program.
#include "platform/dos.h"

namespace {

struct ERRORWORDS {
  WORD CODE;
  std::string_view DOSTEXT;
  std::string_view REASON;
};

constexpr ERRORWORDS ERRORTABLE[] = {
    {DOSFILENOTFOUND, "file not found", "no such file"},
    {DOSPATHNOTFOUND, "path not found", "no such directory"},
    {DOSTOOMANYFILES, "too many open files", "too many open files"},
    {DOSACCESSDENIED, "access denied", "permission denied"},
    {DOSSHARINGVIOLATION, "sharing violation", "in use by another process"},
    {DOSREADERROR, "disk read error", "the file is too short"},
    {DOSWRITEERROR, "disk write error", "the disk is full"},
    {DOSDEVICENOTREADY, "device not ready", "the device is not ready"},
    {DOSDEVICEWRITEFAULT, "device write fault", "write fault"},
    {DOSDEVICEREADFAULT, "device read fault", "read fault"},
};
// A number without a row above, such as DOSINVALIDHANDLE (6), gets these words; the 0 is never
// compared.
constexpr ERRORWORDS OTHERERROR = {0, "I/O error", "input/output error"};

// The reference stays good after the call, since the table and OTHERERROR both last for the whole
// run.
const ERRORWORDS& WORDSOF(WORD code) {
  for (const ERRORWORDS& E : ERRORTABLE) {
    if (E.CODE == code) return E;
  }
  return OTHERERROR;
}

}  // namespace

std::string_view DOSERRORTEXT(WORD code) { return WORDSOF(code).DOSTEXT; }
std::string_view ERRORREASON(WORD code) { return WORDSOF(code).REASON; }
