/*
 * A detached thread sleeps on a semaphore until kickProgramThread() posts it, then signals the
 * thread that called startKicker() every 20 ms for the rest of the process.
 */
#include "platform/host/kicker.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/machine.h"

namespace platform {

namespace {

sem_t g_kick;
pthread_t g_programThread;
constexpr auto kKickInterval = std::chrono::milliseconds(20);

void kickUntilTheEnd() {
  // sem_wait can fail with EINTR; only a real post may start the signals.
  while (::sem_wait(&g_kick) != 0) {}
  for (;;) {
    ::pthread_kill(g_programThread, interruptionRequested());
    std::this_thread::sleep_for(kKickInterval);
  }
}

}  // namespace

void startKicker() {
  ::sem_init(&g_kick, 0, 0);
  g_programThread = ::pthread_self();
  // The kicker takes no signal itself: they are for the program's thread.
  sigset_t all, previous;
  // A new thread inherits its creator's mask, so all signals are blocked before the start and the
  // old mask is put back after.
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::thread(kickUntilTheEnd).detach();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void kickProgramThread() { ::sem_post(&g_kick); }

}  // namespace platform
