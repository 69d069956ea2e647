// DOS services: files, command line and program end.
//
// Opens and creates return the DOS error number (0 on success); the program tests them.
// Every other file operation stops the program on failure with the DOS convention:
// 100 a read that comes up short, 101 a write that comes up short, the error number
// otherwise, 150 + the critical-error code for a device failure.
#pragma once
#include <string_view>

#include "platform/types.h"

enum FILEACCESS : BYTE { READACCESS, READWRITEACCESS };

// A file variable: 0 while closed, else a slot of the machine's file table.
struct DOSFILE {
  BYTE HANDLE = 0;
};

// Open an existing file. A name without a directory is looked up in the current directory.
WORD RESETFILE(DOSFILE& file, std::string_view name, FILEACCESS access);
// Create a file, emptying an existing one; a device name opens the device, and an empty
// name is the standard output.
WORD REWRITEFILE(DOSFILE& file, std::string_view name);

// A file of the current directory's own (the emulator's log), claimed before anything
// is done with it: 0; 5 for a symbolic link to a regular file or to nothing, or a file
// with other hard links (OPENREASON naming it), which is not to be kept or written; or
// DOSSHARINGVIOLATION when another process holds it (OPENREASON naming that process).
// A regular file there stays locked for this program.
WORD CLAIMOWNFILE(std::string_view name);
// Create that file as REWRITEFILE does, with the same refusals (a link to a device or a
// FIFO is written as that), locked while it is open, before it is emptied.
WORD REWRITEOWNFILE(DOSFILE& file, std::string_view name);

// Open a data file the programs are installed with (FONT.DAT) for reading: FINDDATAFILE's.
// Where no place has it, the error is the one for the current directory.
WORD RESETDATAFILE(DOSFILE& file, std::string_view name);
// Where a data file is found: the name in the current directory, else in each of the
// machine's data directories in turn, the first place that has it readable; the name
// itself when none has.
std::string_view FINDDATAFILE(std::string_view name);
// Where RESETDATAFILE looks, for a console line: "the current directory, DIR, DIR".
std::string_view DATAPLACES();

// Rename a file, replacing one of the new name; a read-only file, either, is refused
// with 5.
WORD RENAMEFILE(std::string_view from, std::string_view to);
// The size in bytes of a named file, without opening it; 0 for a device or a pipe.
WORD GETFILESIZE(std::string_view name, LONGINT& size);

void BLOCKREAD(DOSFILE& file, void* buffer, WORD count);
void BLOCKWRITE(DOSFILE& file, const void* buffer, WORD count);
void WRITETEXT(DOSFILE& file, std::string_view text);
// One character of a text file: 26 at the physical end, and a byte 26 ends the file.
CHAR READTEXTCHAR(DOSFILE& file);
// Up to `count` characters of a text file into `buffer`, up to its end as READTEXTCHAR
// finds it; returns how many, 0 only at the end.
WORD READTEXT(DOSFILE& file, CHAR* buffer, WORD count);
void CLOSEFILE(DOSFILE& file);

// A file this run has created and not yet filled: an interruption before
// MARKCOMPLETE removes it if it is still empty, so that no later start finds an empty
// file it can't use. A file the user already had is never named here.
void MARKINCOMPLETE(std::string_view name);
void MARKCOMPLETE();

// Both names are the same existing file: the same device and inode, so a link or
// another spelling of the name counts too. The empty name is the standard output.
bool SAMEFILE(std::string_view A, std::string_view B);

// Where a symbolic link leads (through a chain of them), whether the file there exists or
// not; empty when NAME is no symbolic link. Valid until the next call.
std::string_view LINKTARGET(std::string_view NAME);

// The value of an environment variable; empty when it is not set.
std::string_view GETENV(std::string_view name);

// Command line: the parameter count and the n-th blank-separated parameter (1-based).
WORD PARAMCOUNT();
std::string_view PARAMSTR(WORD n);

// A procedure run once when the program stops, however it stops (its end, an error, an
// interruption), before its files are closed: a program writes out there what it holds
// back. The last one set counts; null sets none.
void SETEXITPROC(void (*proc)());
// In an exit procedure: the program stops on a failed operation (RUNERROR), not at its
// end or on an interruption.
bool ERRORSTOP();

// End the program with an exit code.
[[noreturn]] void HALT(WORD code);
// Stop on a failed operation: one console line naming the error number and the file or
// device (`name`, when given), then HALT(code).
[[noreturn]] void RUNERROR(WORD code, std::string_view name = {});
// The same with the reason after the name ("Error 5: access denied: ZORP.LOG: read-only
// file system"); an empty reason is left out.
[[noreturn]] void RUNERROR(WORD code, std::string_view name, std::string_view reason);

// The words for why the last RESETFILE, REWRITEFILE, REWRITEOWNFILE, CLAIMOWNFILE or
// RENAMEFILE that failed did: the system's ("no such file or directory", "permission
// denied", "read-only file system") or the file table's own (a link, a lock's holder),
// for a program's own message to name after what failed; empty when it has none (a
// read-only file refused by its attribute).
std::string_view OPENREASON();

// The words for each DOS error number, one table for every program: the DOS text a stop
// prints ("Error 5: access denied") and the reason a program's own message gives after
// what failed ("cannot write: permission denied").
std::string_view DOSERRORTEXT(WORD code);
std::string_view ERRORREASON(WORD code);

// DOS error numbers the programs report.
constexpr WORD DOSFILENOTFOUND = 2;
constexpr WORD DOSPATHNOTFOUND = 3;
constexpr WORD DOSTOOMANYFILES = 4;
constexpr WORD DOSACCESSDENIED = 5;
constexpr WORD DOSINVALIDHANDLE = 6;
constexpr WORD DOSSHARINGVIOLATION = 32;  // another process holds the file
constexpr WORD DOSREADERROR = 100;
constexpr WORD DOSWRITEERROR = 101;
// A device failure: 150 + the DOS critical-error code.
constexpr WORD DOSCRITICALBASE = 150;
constexpr WORD DOSDEVICENOTREADY = DOSCRITICALBASE + 2;
constexpr WORD DOSDEVICEWRITEFAULT = DOSCRITICALBASE + 10;
constexpr WORD DOSDEVICEREADFAULT = DOSCRITICALBASE + 11;
