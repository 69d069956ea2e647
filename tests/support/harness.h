// Runs the built programs as a user would: in a directory of their own, with standard
// input and error on pipes, and a pseudo-terminal pair standing in for the serial line.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace e2e {

using namespace std::chrono_literals;

// A pseudo-terminal pair: the program opens `path()`, the test is the sender on `fd()`.
class SerialPair {
 public:
  SerialPair();
  ~SerialPair();
  const std::string& path() const { return path_; }
  // Waits until the program has opened the line and set its bit rate; bytes sent before
  // its UART is programmed are lost, as on a real port.
  bool waitUntilOpened(std::chrono::milliseconds timeout = 10s) const;
  void send(const std::string& bytes);
  void send(const std::vector<BYTE>& bytes);
  // What the program sent, waiting until `count` bytes are there or the time is up.
  std::string receive(std::size_t count, std::chrono::milliseconds timeout = 5s);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

class Process {
 public:
  // Starts `program` with `args` in `dir`; `env` entries (NAME=value) are added to a
  // copy of the environment from which every ZORP_ setting, the desktop and the settings
  // `env` names (HOME, say) are removed.
  Process(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
          const std::vector<std::string>& env);
  ~Process();
  void type(const std::string& keys);  // to standard input
  void closeInput();
  // Waits for the exit code (128 + n for a signal); -1 when the time ran out (then killed).
  int wait(std::chrono::milliseconds timeout = 10s);
  void signal(int number);
  // Waits until standard error holds `text`; false when the time ran out.
  bool waitForError(const std::string& text, std::chrono::milliseconds timeout = 5s);
  const std::string& error();   // everything written to standard error so far
  const std::string& output();  // everything written to standard output so far
  pid_t pid() const { return pid_; }

 private:
  void drain(int timeoutMs);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string output_, error_;
  int status_ = -1;
};

// Waits for `pid` to end, calling `whileWaiting` between looks: its exit code (128 + n
// for signal n), or -1 when the time ran out, after killing it.
int waitForExit(pid_t pid, std::chrono::milliseconds timeout, void (*whileWaiting)(void*),
                void* context);

// The environment a program under test gets: this process's, without any ZORP_ setting,
// the desktop (or TERM, when `dropTerm`) and any setting `extra` names, followed by `extra`
// (NAME=value entries).
std::vector<std::string> testEnvironment(const std::vector<std::string>& extra,
                                         bool dropTerm = false);
// A null-terminated array of pointers into `strings`, for execve.
std::vector<char*> cStrings(std::vector<std::string>& strings);

// The 320 x 200 palette indexes of a screenshot PNG; empty when it can't be read.
// `palette`, when given, gets the PNG's palette as 0xRRGGBB entries.
std::vector<BYTE> readScreenshot(const std::string& path,
                                 std::vector<std::uint32_t>* palette = nullptr);

// A palette PNG as written: its size and bit depth, one palette index a pixel, and the
// palette as 0xRRGGBB entries. Empty (width 0) when the file is no palette PNG.
struct Picture {
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  std::vector<BYTE> pixels;
  std::vector<std::uint32_t> palette;
  BYTE at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
Picture readPicture(const std::string& path);

// Waits until the file holds at least `size` bytes.
bool waitForSize(const std::string& path, std::size_t size,
                 std::chrono::milliseconds timeout = 10s);

// What a reader of a pipe gets: read until `count` bytes are there, the writer closes it,
// or nothing more comes within `timeout`.
std::string readPipe(int fd, std::size_t count, std::chrono::milliseconds timeout = 5s);

}  // namespace e2e
