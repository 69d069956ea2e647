// The progress bar: on a terminal's standard error only, at most ten times a second,
// the log's bytes read against its size.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "paper/zorppaper.h"

namespace zorppaper {

namespace {

using CLOCK = std::chrono::steady_clock;

unsigned long long TOTAL;
CLOCK::time_point LASTDRAWN;
bool SHOWN;
unsigned long long LASTDONE;

void DRAW(unsigned long long DONE) {
  constexpr int WIDTH = 30;
  char LINE[128];
  int FILLED = TOTAL ? static_cast<int>(WIDTH * (DONE > TOTAL ? TOTAL : DONE) / TOTAL) : 0;
  char BAR[WIDTH + 1];
  for (int I = 0; I < WIDTH; ++I) BAR[I] = I < FILLED ? '#' : '.';
  BAR[WIDTH] = 0;
  int N = TOTAL ? std::snprintf(LINE, sizeof LINE, "\r[%s] %3d%%  %.1f of %.1f MB", BAR,
                                static_cast<int>(100 * (DONE > TOTAL ? TOTAL : DONE) / TOTAL),
                                DONE / 1e6, TOTAL / 1e6)
                : std::snprintf(LINE, sizeof LINE, "\r%.1f MB read", DONE / 1e6);
  [[maybe_unused]] ssize_t W = ::write(STDERR_FILENO, LINE, static_cast<size_t>(N));
  SHOWN = true;
}

}  // namespace

void PROGRESSSTART(unsigned long long SIZE) {
  TOTAL = SIZE;
  LASTDONE = 0;
  LASTDRAWN = CLOCK::now();
  DRAW(0);
}

void PROGRESSUPDATE(unsigned long long DONE) {
  LASTDONE = DONE;
  CLOCK::time_point NOW = CLOCK::now();
  if (NOW - LASTDRAWN < std::chrono::milliseconds(100)) return;
  LASTDRAWN = NOW;
  DRAW(DONE);
}

// The bar at its end: the whole log read.
void PROGRESSDONE() {
  LASTDRAWN = CLOCK::now();
  DRAW(TOTAL ? TOTAL : LASTDONE);
}

// Clears the bar's line, so that what follows starts on a clean line.
void PROGRESSEND() {
  if (!SHOWN) return;
  SHOWN = false;
  constexpr char CLEAR[] = "\r\033[K";
  [[maybe_unused]] ssize_t W = ::write(STDERR_FILENO, CLEAR, sizeof CLEAR - 1);
}

}  // namespace zorppaper
