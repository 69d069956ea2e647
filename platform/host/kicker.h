// The program's thread kept from blocking past an interruption: once kicked, a thread of
// its own signals the program's thread again and again, so that no call it blocks in (an
// open, read or write nobody answers, or one entered just after the first signal was
// handled) outlives the interruption. The signal is the interruption's, so the machine's
// handler takes it, and each blocked call returns EINTR.
#pragma once

namespace platform {

// Starts the kicker for the calling thread, the program's; once, before any signal.
void startKicker();
// The interruption is requested: kick from now on. Safe in a signal handler.
void kickProgramThread();

}  // namespace platform
