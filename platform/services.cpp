// The DOS and BIOS services, on the installed machine.
#include <cstdlib>
#include <string>

#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/filetable.h"
#include "platform/machine.h"

using platform::machine;

BYTE VIDEOMEMORY[65536];

namespace {

// How long a poll that finds nothing may let an idle program sleep.
constexpr int kIdleWaitMs = 5;
// How often READKEY and READCOM-style waits look again.
constexpr int kWaitSliceMs = 20;

// Reads and writes come by the million in a replay; the machine's own work (the picture,
// signals) needs looking after only every so often between them.
int g_fileCalls = 0;
void serviceSometimes() {
  if (++g_fileCalls == 64) {
    g_fileCalls = 0;
    machine().service();
  }
}

// The previous KEYPRESSED found nothing: a program polling in a loop is idle.
bool g_idlePoll = false;

}  // namespace

bool KEYPRESSED() {
  auto& m = machine();
  m.service();
  m.pollKeyboard(false);
  if (m.keyboard.ready()) {
    g_idlePoll = false;
    return true;
  }
  // Nothing waits: what the program has written reaches its files now.
  if (WORD error = platform::files().flushAll()) RUNERROR(error);
  // An idle loop sleeps from its second empty poll on; a single test (the end of a
  // loop that discards typed-ahead keys) answers at once.
  if (g_idlePoll) {
    m.waitForEvent(kIdleWaitMs);
    m.pollKeyboard(false);
  }
  g_idlePoll = !m.keyboard.ready();
  return !g_idlePoll;
}

CHAR READKEY() {
  auto& m = machine();
  g_idlePoll = false;
  m.service();
  m.pollKeyboard(true);
  while (!m.keyboard.ready()) {
    if (WORD error = platform::files().flushAll()) RUNERROR(error);
    m.waitForEvent(kWaitSliceMs);
    m.service();
    m.pollKeyboard(true);
  }
  return m.keyboard.read();
}

void SETVIDEOMODE(BYTE mode) {
  auto& m = machine();
  if (mode == MODEGRAPHICS) {
    for (auto& b : VIDEOMEMORY) b = 0;
  }
  m.videoMode = mode;
  m.videoModeChanged();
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
  machine().service();
  return platform::files().open(name, access == READWRITEACCESS, file.HANDLE);
}

WORD REWRITEFILE(DOSFILE& file, std::string_view name) {
  machine().service();
  return platform::files().create(name, file.HANDLE);
}

WORD RENAMEFILE(std::string_view from, std::string_view to) {
  machine().service();
  return platform::files().rename(from, to);
}

WORD GETFILESIZE(std::string_view name, LONGINT& size) {
  machine().service();
  return platform::files().size(name, size);
}

void BLOCKREAD(DOSFILE& file, void* buffer, WORD count) {
  std::size_t got = 0;
  if (WORD error = platform::files().read(file.HANDLE, buffer, count, got)) RUNERROR(error);
  if (got < count) RUNERROR(DOSREADERROR);
}

void BLOCKWRITE(DOSFILE& file, const void* buffer, WORD count) {
  serviceSometimes();
  if (WORD error = platform::files().write(file.HANDLE, buffer, count)) RUNERROR(error);
}

void WRITETEXT(DOSFILE& file, std::string_view text) {
  serviceSometimes();
  if (WORD error = platform::files().write(file.HANDLE, text.data(), text.size())) {
    RUNERROR(error);
  }
}

CHAR READTEXTCHAR(DOSFILE& file) {
  serviceSometimes();
  CHAR ch = 26;
  if (WORD error = platform::files().readTextChar(file.HANDLE, ch)) RUNERROR(error);
  return ch;
}

void CLOSEFILE(DOSFILE& file) {
  WORD error = platform::files().close(file.HANDLE);
  file.HANDLE = 0;
  if (error) RUNERROR(error);
}

void MARKINCOMPLETE(std::string_view name) { platform::files().markIncomplete(name); }
void MARKCOMPLETE() { platform::files().markIncomplete({}); }

WORD PARAMCOUNT() { return machine().paramCount(); }
std::string_view PARAMSTR(WORD n) { return machine().paramStr(n); }

void HALT(WORD code) {
  machine().stop(code, platform::StopKind::Normal);
  std::abort();  // stop() does not return
}

namespace {

const char* errorText(WORD code) {
  switch (code) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 100:
      return "disk read error";
    case 101:
      return "disk write error";
    case 152:
      return "device not ready";
    case 160:
      return "device write fault";
    case 161:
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
