// The DOS and BIOS services, on the installed machine.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/filetable.h"
#include "platform/machine.h"

using platform::machine;

[[noreturn]] void FILEERROR(WORD error, std::string_view name);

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

// A blocking file call gave up for an interruption: the program ends as interrupted.
[[noreturn]] void INTERRUPTED() {
  machine().stop(128 + platform::interruptionRequested(), platform::StopKind::Interruption);
}

// What the program has written reaches its files; a failure stops it, naming the file.
void FLUSHALL(platform::Machine& m) {
  BYTE failed = 0;
  if (WORD error = m.files.flushAll(&failed)) FILEERROR(error, m.files.name(failed));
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
  // An idle loop sleeps from its second empty poll on, and what the program has written
  // reaches its files before it does; a single test (the end of a loop that discards
  // typed-ahead keys) answers at once and leaves the files to the next wait.
  if (m.services.idlePoll) {
    FLUSHALL(m);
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
    FLUSHALL(m);
    m.waitForEvent(kWaitSliceMs);
    m.service();
    m.pollKeyboard(true);
  }
  return m.keyboard.read();
}

void CONSOLEWRITELN(std::string_view line) { machine().consoleLine(line); }

void CONSOLEWRITELN(std::string_view text, std::string_view name) {
  std::string line(text);
  line += name;
  machine().consoleLine(line);
}

void CONSOLEWRITELN(std::string_view text, std::string_view name, std::string_view reason) {
  std::string line(text);
  line += name;
  line += ": ";
  line += reason;
  machine().consoleLine(line);
}

void DELAY(WORD milliseconds) { machine().delay(milliseconds); }

BYTE PORTIN(WORD port) { return machine().portIn(port); }
void PORTOUT(WORD port, BYTE value) { machine().portOut(port, value); }
FARPTR PROCADDRESS(INTERRUPTPROC routine) { return machine().procAddress(routine); }
void GETINTVEC(BYTE vector, FARPTR& handler) { handler = machine().vector(vector); }
void SETINTVEC(BYTE vector, FARPTR handler) { machine().setVector(vector, handler); }

// --- Files ---

// An interruption during the open (a FIFO that nobody opens) ends the program as such,
// rather than being reported as a failed open.
WORD RESETFILE(DOSFILE& file, std::string_view name, FILEACCESS access) {
  auto& m = machine();
  m.service();
  WORD error = m.files.open(name, access == READWRITEACCESS, file.HANDLE);
  if (error == platform::kInterrupted) INTERRUPTED();
  return error;
}

WORD RESETDATAFILE(DOSFILE& file, std::string_view name) {
  return RESETFILE(file, FINDDATAFILE(name), READACCESS);
}

namespace {

// A file that an open for reading would take: there, readable, no directory.
bool readableFile(const std::string& path) {
  struct stat st {};
  return ::access(path.c_str(), R_OK) == 0 && ::stat(path.c_str(), &st) == 0 &&
         !S_ISDIR(st.st_mode);
}

}  // namespace

std::string_view FINDDATAFILE(std::string_view name) {
  static std::string found;
  found = std::string(name);
  if (name.find('/') != std::string_view::npos || readableFile(found)) return found;
  for (const std::string& dir : machine().dataDirs) {
    std::string path = dir + "/" + std::string(name);
    if (readableFile(path)) {
      found = path;
      break;
    }
  }
  return found;
}

std::string_view DATAPLACES() {
  static std::string text;
  text = "the current directory";
  for (const std::string& dir : machine().dataDirs) text += ", " + dir;
  return text;
}

WORD REWRITEFILE(DOSFILE& file, std::string_view name) {
  auto& m = machine();
  m.service();
  WORD error = m.files.create(name, file.HANDLE);
  if (error == platform::kInterrupted) INTERRUPTED();
  return error;
}

WORD REWRITEOWNFILE(DOSFILE& file, std::string_view name) {
  auto& m = machine();
  m.service();
  WORD error = m.files.createOwn(name, file.HANDLE);
  if (error == platform::kInterrupted) INTERRUPTED();
  return error;
}

WORD CLAIMOWNFILE(std::string_view name) {
  machine().service();
  return machine().files.claimOwn(name);
}

// A failed file call stops the program; one cut short by an interruption ends it so.
void FILEERROR(WORD error, std::string_view name) {
  if (error == platform::kInterrupted) INTERRUPTED();
  machine().failedFile = name;
  RUNERROR(error, name);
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
  auto& files = machine().files;
  std::size_t got = 0;
  if (WORD error = files.read(file.HANDLE, buffer, count, got))
    FILEERROR(error, files.name(file.HANDLE));
  if (got < count) {
    std::string what(files.name(file.HANDLE));
    machine().failedFile = what;
    what += " is shorter than " + std::to_string(count) + " bytes";
    RUNERROR(DOSREADERROR, what);
  }
}

void BLOCKWRITE(DOSFILE& file, const void* buffer, WORD count) {
  auto& files = serviceSometimes();
  if (WORD error = files.write(file.HANDLE, buffer, count))
    FILEERROR(error, files.name(file.HANDLE));
}

void WRITETEXT(DOSFILE& file, std::string_view text) {
  auto& files = serviceSometimes();
  if (WORD error = files.write(file.HANDLE, text.data(), text.size())) {
    FILEERROR(error, files.name(file.HANDLE));
  }
}

CHAR READTEXTCHAR(DOSFILE& file) {
  CHAR ch = 26;
  auto& files = serviceSometimes();
  if (WORD error = files.readTextChar(file.HANDLE, ch)) FILEERROR(error, files.name(file.HANDLE));
  return ch;
}

WORD READTEXT(DOSFILE& file, CHAR* buffer, WORD count) {
  std::size_t got = 0;
  auto& files = serviceSometimes();
  if (WORD error = files.readText(file.HANDLE, buffer, count, got))
    FILEERROR(error, files.name(file.HANDLE));
  return static_cast<WORD>(got);
}

void SETEXITPROC(void (*proc)()) { machine().exitProc = proc; }

bool ERRORSTOP() { return machine().stopping == platform::StopKind::Error; }

void CLOSEFILE(DOSFILE& file) {
  auto& files = machine().files;
  WORD error = files.close(file.HANDLE);
  BYTE handle = file.HANDLE;
  file.HANDLE = 0;
  if (error) FILEERROR(error, files.name(handle));
}

std::string_view OPENREASON() {
  static std::string reason;
  reason = machine().files.lastOpenReason();
  return reason;
}

bool SAMEFILE(std::string_view A, std::string_view B) {
  return platform::FileTable::sameFile(A, B);
}

std::string_view LINKTARGET(std::string_view NAME) {
  static std::string target;
  target = platform::FileTable::linkTarget(NAME);
  return target;
}

void MARKINCOMPLETE(std::string_view name) { machine().files.markIncomplete(name); }
void MARKCOMPLETE() { machine().files.markIncomplete({}); }

std::string_view GETENV(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string_view(value) : std::string_view();
}

WORD PARAMCOUNT() { return machine().paramCount(); }
std::string_view PARAMSTR(WORD n) { return machine().paramStr(n); }

void HALT(WORD code) {
  machine().stop(code, platform::StopKind::Normal);
  std::abort();  // stop() does not return
}

void RUNERROR(WORD code, std::string_view name) { RUNERROR(code, name, {}); }

void RUNERROR(WORD code, std::string_view name, std::string_view reason) {
  std::string line = "Error " + std::to_string(code) + ": ";
  line += DOSERRORTEXT(code);
  for (std::string_view part : {name, reason}) {
    if (part.empty()) continue;
    line += ": ";
    line += part;
  }
  if (!machine().reportsErrorsItself()) machine().consoleLine(line);
  machine().stop(code, platform::StopKind::Error);
  std::abort();
}
