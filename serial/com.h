// The serial port driver: 8250 UARTs on COM1 and COM2, interrupt-driven reception into a
// 4096-byte ring per port, RTS/CTS or XON/XOFF receive flow control, polled sending.
//
// Threads: the receive routines run asynchronously (on the host, on the receiving
// thread). INITCOM, EXITCOM, COMRECEIVED, READCOM and WRITECOM are for the program's
// own thread; the routines call only WRITECOM (to send XOFF). Each ring index has a
// single writer: the head the routine, the tail READCOM.
#pragma once
#include <atomic>

#include "platform/types.h"

enum PORTTYPE : BYTE { COM1, COM2 };
enum BAUDTYPE : BYTE {
  B110,
  B150,
  B300,
  B600,
  B1200,
  B2400,
  B4800,
  B9600,
  B19200,
  B38400,
  B57600,
  B115200
};
enum PARITYTYPE : BYTE { NONE, ODD, EVEN, MARK, SPACE };
enum LENGTHTYPE : BYTE { D5, D6, D7, D8 };
enum STOPTYPE : BYTE { S1, S2 };
enum FLOWTYPE : BYTE { NO, RTSCTS, XONXOFF };

// The I/O port addresses of one UART's registers.
struct INS8250 {
  INTEGER DLL, DLH, THR, RBR, IER, LCR, MCR, LSR, MSR;
};

// An interrupt vector that a receive routine replaced.
struct INTBLOCK {
  WORD INTOLDIP;
  WORD INTOLDCS;
  BYTE INTNUMBER;
};

constexpr INTEGER COMBUFFERSIZE = 4096;
constexpr INTEGER COMFLOWLOWER = 256;   // fewer free places than this: halt the sender
constexpr INTEGER COMFLOWUPPER = 1024;  // more free places than this: let it resume
// The ring's indexes wrap by a mask.
static_assert((COMBUFFERSIZE & (COMBUFFERSIZE - 1)) == 0);
constexpr INTEGER NEXTINDEX(INTEGER INDEX) {
  return static_cast<INTEGER>((INDEX + 1) & (COMBUFFERSIZE - 1));
}

extern const INS8250 COMPORT[2];
extern const WORD BAUDDIVISOR[12];
extern const BYTE PARITYBITS[5];
extern const BYTE LENGTHBITS[4];
extern const BYTE STOPBITS[2];

extern BYTE COMBUFFER[2][COMBUFFERSIZE];
extern std::atomic<INTEGER> COMBUFFERHEAD[2];
extern std::atomic<INTEGER> COMBUFFERTAIL[2];
extern std::atomic<FLOWTYPE> COMFLOWCONTROL[2];
extern std::atomic<bool> COMFLOWHALTED[2];
extern std::atomic<bool> COMXOFFRECEIVED[2];
extern INTBLOCK COMBLOCK[2];

// The driver's own initialisation at program start: both rings empty.
void COMSTARTUP();

void INITCOM(PORTTYPE PORT, BAUDTYPE BAUD, PARITYTYPE PARITY, LENGTHTYPE LENGTH, STOPTYPE STOP,
             FLOWTYPE FLOW);
void EXITCOM(PORTTYPE PORT);
void WRITECOM(PORTTYPE PORT, CHAR CH);  // waits for the transmitter, without a time-out

// READCOM's rare steps: the wait while the ring is empty (TAIL: READCOM's index), and the
// halted sender told to resume once the ring has room again (also COMRECEIVED's).
void WAITFORCOM(PORTTYPE PORT, INTEGER TAIL);
void RESUMEIFROOM(PORTTYPE PORT, FLOWTYPE FLOW);

// COMRECEIVED, and READCOM (which waits for a byte, without a time-out), come once for
// every received byte, so they are made here, where every caller can inline them.
inline bool COMRECEIVED(PORTTYPE PORT) {
  if (COMBUFFERHEAD[PORT].load(std::memory_order_acquire) !=
      COMBUFFERTAIL[PORT].load(std::memory_order_relaxed)) {
    return true;
  }
  // The routine marks the sender halted only after telling it to halt; if the program
  // read the ring empty in between, no READCOM comes to resume it, so the look that finds
  // the ring empty does.
  if (COMFLOWHALTED[PORT]) RESUMEIFROOM(PORT, COMFLOWCONTROL[PORT]);
  return false;
}

inline CHAR READCOM(PORTTYPE PORT) {
  INTEGER TAIL = COMBUFFERTAIL[PORT].load(std::memory_order_relaxed);  // its own index
  if (COMBUFFERHEAD[PORT].load(std::memory_order_acquire) == TAIL) WAITFORCOM(PORT, TAIL);
  CHAR C = COMBUFFER[PORT][TAIL];
  COMBUFFERTAIL[PORT].store(NEXTINDEX(TAIL), std::memory_order_release);
  FLOWTYPE FLOW = COMFLOWCONTROL[PORT];
  if (FLOW != NO) RESUMEIFROOM(PORT, FLOW);
  return C;
}

// The receive routines, one per port.
void COM1INTERRUPT();
void COM2INTERRUPT();
