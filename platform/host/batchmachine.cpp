#include "platform/host/batchmachine.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host/datadirs.h"
#include "platform/host/kicker.h"

namespace platform {

namespace {

// The first signal is the interruption: a read, write or open that blocks (a FIFO
// nobody writes, a pipe nobody reads, an offline printer) gives up with EINTR, kicked
// until the program has ended as interrupted.
void onSignal(int number) {
  int errorBefore = errno;
  if (interruptionRequested() == 0) {
    requestInterruption(number);
    kickProgramThread();
  }
  errno = errorBefore;
}

}  // namespace

BatchMachine::BatchMachine() {
  dataDirs = installedDataDirs();
  startKicker();
  // No SA_RESTART: a blocked call returns EINTR, and the file services give up once an
  // interruption is requested.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
  // A closed pipe shows as a failed write, which the program reports.
  ::signal(SIGPIPE, SIG_IGN);
}

void BatchMachine::service() {
  if (int number = interruptionRequested()) stop(128 + number, StopKind::Interruption);
}

void BatchMachine::waitForEvent(int milliseconds) {
  service();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  service();
}

// Nobody types: a program that waits for a key is interrupted, as at the end of input.
void BatchMachine::pollKeyboard(bool waiting) {
  if (waiting) stop(130, StopKind::Interruption);
}

// A status line is written over itself with a carriage return; a line after it clears
// it first.
void BatchMachine::showStatus(std::string_view line) {
  std::string text =
      line.empty() ? std::string(statusShown_ ? "\r\033[K" : "") : "\r" + std::string(line);
  statusShown_ = !line.empty();
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

void BatchMachine::showLine(std::string_view line) {
  std::string text = statusShown_ ? "\r\033[K" : "";
  statusShown_ = false;
  text += line;
  text += '\n';
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

void BatchMachine::delay(WORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void BatchMachine::endProgram(int code, StopKind kind) {
  if (auto hook = onStop) {
    onStop = nullptr;  // a stop inside the hook ends at once
    code = hook(code, kind);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void runInBatch(void (*program)(), int (*onStop)(int code, StopKind kind)) {
  static BatchMachine batch;
  batch.onStop = onStop;
  installMachine(&batch);
  program();
  batch.stop(0, StopKind::Normal);
}

}  // namespace platform
