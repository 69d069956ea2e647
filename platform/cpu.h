// The machine services the serial driver uses: I/O ports, interrupt vectors, a delay.
#pragma once
#include "platform/types.h"

BYTE PORTIN(WORD port);
void PORTOUT(WORD port, BYTE value);

// A far address as the vector table holds it.
struct FARPTR {
  WORD SEG = 0;
  WORD OFS = 0;
  friend bool operator==(const FARPTR&, const FARPTR&) = default;
};

// An interrupt routine. It runs with interrupts disabled and must acknowledge its
// interrupt at the controller (port 20h) before it returns.
using INTERRUPTPROC = void (*)();

// The far address of a routine, for SETINTVEC.
FARPTR PROCADDRESS(INTERRUPTPROC routine);
// INT 21h functions 35h and 25h.
void GETINTVEC(BYTE vector, FARPTR& handler);
void SETINTVEC(BYTE vector, FARPTR handler);

// A calibrated wait; works with interrupts disabled (called inside receive routines).
void DELAY(WORD milliseconds);
