// The DOS and BIOS services, on the installed machine.
#include <cstdlib>
#include <string>

#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/filetable.h"
#include "platform/machine.h"

using platform::machine;

namespace {

// How long a poll that finds nothing may let an idle program sleep.
constexpr int kIdleWaitMs = 5;
// How often READKEY and READCOM-style waits look again.
constexpr int kWaitSliceMs = 20;

// Reads and writes come by the million in a replay; the machine's own work (the picture,
// signals) needs looking after only every so often between them.
platform::FileTable& serviceSometimes() {
  auto& m = machine();
  if (++m.services.fileCalls == 64) {
    m.services.fileCalls = 0;
    m.service();
  }
  return m.files;
}

}  // namespace

bool KEYPRESSED() {
  auto& m = machine();
  m.service();
  m.pollKeyboard(false);
  if (m.keyboard.ready()) {
    m.services.idlePoll = false;
    return true;
  }
  // Nothing waits: what the program has written reaches its files now.
  if (WORD error = m.files.flushAll()) RUNERROR(error);
  // An idle loop sleeps from its second empty poll on; a single test (the end of a
  // loop that discards typed-ahead keys) answers at once.
  if (m.services.idlePoll) {
    m.waitForEvent(kIdleWaitMs);
    m.pollKeyboard(false);
  }
  m.services.idlePoll = !m.keyboard.ready();
  return !m.services.idlePoll;
}

CHAR READKEY() {
  auto& m = machine();
  m.services.idlePoll = false;
  m.service();
  m.pollKeyboard(true);
  while (!m.keyboard.ready()) {
    if (WORD error = m.files.flushAll()) RUNERROR(error);
    m.waitForEvent(kWaitSliceMs);
    m.service();
    m.pollKeyboard(true);
  }
  return m.keyboard.read();
}

void SETCONSOLECURSOR(BYTE, BYTE) {
  // The BIOS cursor has no visible effect in mode 13h, and console lines on the host
  // are whole lines; nothing to keep.
}

void CONSOLEWRITELN(std::string_view line) { machine().consoleLine(line); }

void DELAY(WORD milliseconds) { machine().delay(milliseconds); }

BYTE PORTIN(WORD port) { return machine().portIn(port); }
void PORTOUT(WORD port, BYTE value) { machine().portOut(port, value); }
FARPTR PROCADDRESS(INTERRUPTPROC routine) { return machine().procAddress(routine); }
void GETINTVEC(BYTE vector, FARPTR& handler) { handler = machine().vector(vector); }
void SETINTVEC(BYTE vector, FARPTR handler) { machine().setVector(vector, handler); }

// --- Files ---

WORD RESETFILE(DOSFILE& file, std::string_view name, FILEACCESS access) {
  auto& m = machine();
  m.service();
  return m.files.open(name, access == READWRITEACCESS, file.HANDLE);
}

WORD REWRITEFILE(DOSFILE& file, std::string_view name) {
  auto& m = machine();
  m.service();
  return m.files.create(name, file.HANDLE);
}

void BLOCKREAD(DOSFILE& file, void* buffer, WORD count) {
  std::size_t got = 0;
  if (WORD error = machine().files.read(file.HANDLE, buffer, count, got)) RUNERROR(error);
  if (got < count) RUNERROR(DOSREADERROR);
}

void BLOCKWRITE(DOSFILE& file, const void* buffer, WORD count) {
  if (WORD error = serviceSometimes().write(file.HANDLE, buffer, count)) RUNERROR(error);
}

void WRITETEXT(DOSFILE& file, std::string_view text) {
  if (WORD error = serviceSometimes().write(file.HANDLE, text.data(), text.size())) {
    RUNERROR(error);
  }
}

CHAR READTEXTCHAR(DOSFILE& file) {
  CHAR ch = 26;
  if (WORD error = serviceSometimes().readTextChar(file.HANDLE, ch)) RUNERROR(error);
  return ch;
}

WORD READTEXT(DOSFILE& file, CHAR* buffer, WORD count) {
  std::size_t got = 0;
  if (WORD error = serviceSometimes().readText(file.HANDLE, buffer, count, got)) RUNERROR(error);
  return static_cast<WORD>(got);
}

void CLOSEFILE(DOSFILE& file) {
  WORD error = machine().files.close(file.HANDLE);
  file.HANDLE = 0;
  if (error) RUNERROR(error);
}

void MARKINCOMPLETE(std::string_view name) { machine().files.markIncomplete(name); }
void MARKCOMPLETE() { machine().files.markIncomplete({}); }

WORD PARAMCOUNT() { return machine().paramCount(); }
std::string_view PARAMSTR(WORD n) { return machine().paramStr(n); }

void HALT(WORD code) {
  machine().stop(code, platform::StopKind::Normal);
  std::abort();  // stop() does not return
}

namespace {

const char* errorText(WORD code) {
  switch (code) {
    case DOSFILENOTFOUND:
      return "file not found";
    case DOSPATHNOTFOUND:
      return "path not found";
    case DOSTOOMANYFILES:
      return "too many open files";
    case DOSACCESSDENIED:
      return "access denied";
    case DOSREADERROR:
      return "disk read error";
    case DOSWRITEERROR:
      return "disk write error";
    case DOSDEVICENOTREADY:
      return "device not ready";
    case DOSDEVICEWRITEFAULT:
      return "device write fault";
    case DOSDEVICEREADFAULT:
      return "device read fault";
    default:
      return "I/O error";
  }
}

}  // namespace

void RUNERROR(WORD code) {
  std::string line = "Error " + std::to_string(code) + ": " + errorText(code);
  machine().consoleLine(line);
  machine().stop(code, platform::StopKind::Error);
  std::abort();
}
