#include "serial/com.h"

#include "platform/comports.h"
#include "platform/cpu.h"
#include "platform/pic8259.h"
#include "platform/uart8250.h"

namespace {

using platform::PIC_COMMAND;
using platform::PIC_EOI;
using platform::PIC_MASK;
using platform::UART_IER_RDI;
using platform::UART_LCR_DLAB;
using platform::UART_LSR_THRE;
using platform::UART_MCR_DTR;
using platform::UART_MCR_OUT2;
using platform::UART_MCR_RTS;

// The register ports of the UART at BASE.
constexpr INS8250 UARTAT(WORD BASE) {
  using namespace platform;
  auto AT = [BASE](int REG) { return static_cast<INTEGER>(BASE + REG); };
  return {AT(UART_DLL), AT(UART_DLH), AT(UART_THR), AT(UART_RBR), AT(UART_IER),
          AT(UART_LCR), AT(UART_MCR), AT(UART_LSR), AT(UART_MSR)};
}

}  // namespace

const INS8250 COMPORT[2] = {UARTAT(platform::COM1BASE), UARTAT(platform::COM2BASE)};
const WORD BAUDDIVISOR[12] = {1047, 768, 384, 192, 96, 48, 24, 12, 6, 3, 2, 1};
const BYTE PARITYBITS[5] = {0x00, 0x08, 0x18, 0x28, 0x38};
const BYTE LENGTHBITS[4] = {0x00, 0x01, 0x02, 0x03};
const BYTE STOPBITS[2] = {0x00, 0x04};

BYTE COMBUFFER[2][COMBUFFERSIZE];
std::atomic<INTEGER> COMBUFFERHEAD[2];
std::atomic<INTEGER> COMBUFFERTAIL[2];
std::atomic<FLOWTYPE> COMFLOWCONTROL[2];
std::atomic<bool> COMFLOWHALTED[2];
std::atomic<bool> COMXOFFRECEIVED[2];
INTBLOCK COMBLOCK[2];

namespace {

constexpr int COMIRQ[2] = {platform::COM1IRQ, platform::COM2IRQ};
constexpr BYTE COMVECTOR[2] = {platform::irqVector(COMIRQ[0]), platform::irqVector(COMIRQ[1])};
constexpr BYTE COMMASKBIT[2] = {1 << COMIRQ[0], 1 << COMIRQ[1]};
constexpr CHAR XON = 0x11;
constexpr CHAR XOFF = 0x13;

// The ring's order: each index has one writer, which stores it with release order after
// its own work on the slot (the routine's byte written, READCOM's byte read), and the other
// side loads it with acquire order before touching the slot. That is all a single-writer
// ring needs: a byte is seen whole once the head passes it, and a slot is reused only after
// it was read. INITCOM's reset of both keeps the default order, as do the flow flags:
// they change a few times a session, and their loads cost no more than acquire loads.
INTEGER FREESPACE(PORTTYPE PORT) {
  INTEGER HEAD = COMBUFFERHEAD[PORT].load(std::memory_order_acquire);
  INTEGER TAIL = COMBUFFERTAIL[PORT].load(std::memory_order_acquire);
  return HEAD < TAIL ? static_cast<INTEGER>(TAIL - HEAD)
                     : static_cast<INTEGER>(TAIL - HEAD + COMBUFFERSIZE);
}

void HOOKINTERRUPT(BYTE NUMBER, INTERRUPTPROC ROUTINE, INTBLOCK& BLOCK) {
  BLOCK.INTNUMBER = NUMBER;
  FARPTR OLD;
  GETINTVEC(NUMBER, OLD);
  BLOCK.INTOLDIP = OLD.OFS;
  BLOCK.INTOLDCS = OLD.SEG;
  SETINTVEC(NUMBER, PROCADDRESS(ROUTINE));
}

void UNHOOKINTERRUPT(INTBLOCK& BLOCK) {
  SETINTVEC(BLOCK.INTNUMBER, FARPTR{BLOCK.INTOLDCS, BLOCK.INTOLDIP});
}

// The ring is nearly full: the sender is told to halt. Rare, so kept out of the
// routine's own path. The flag goes last: READCOM resumes only a sender already told.
[[gnu::noinline]] void HALTSENDER(PORTTYPE PORT, FLOWTYPE FLOW) {
  if (FLOW == RTSCTS) {
    WORD MCR = static_cast<WORD>(COMPORT[PORT].MCR);
    PORTOUT(MCR, static_cast<BYTE>(PORTIN(MCR) & ~UART_MCR_RTS));
  } else {
    WRITECOM(PORT, XOFF);
  }
  COMFLOWHALTED[PORT] = true;
}

// The ring has room again: the halted sender is told to resume. The flag goes first:
// bytes the resumed sender sends at once must find it clear, or the routine would not
// halt the sender again when the ring fills.
[[gnu::noinline]] void RESUMESENDER(PORTTYPE PORT, FLOWTYPE FLOW) {
  COMFLOWHALTED[PORT] = false;
  if (FLOW == RTSCTS) {
    WORD MCR = static_cast<WORD>(COMPORT[PORT].MCR);
    PORTOUT(MCR, static_cast<BYTE>(PORTIN(MCR) | UART_MCR_RTS));
  } else {
    WRITECOM(PORT, XON);
  }
}

[[gnu::flatten]] void COMINTERRUPT(PORTTYPE PORT) {
  INTEGER HEAD = COMBUFFERHEAD[PORT].load(std::memory_order_relaxed);  // its own index
  INTEGER NEXT = NEXTINDEX(HEAD);
  // A full ring keeps its 4095 unread bytes, and the new byte stays unread in the UART:
  // storing it would make the ring look empty and lose them all. The UART keeps it
  // until there is room, or loses it to the next byte off the line (an overrun).
  if (NEXT != COMBUFFERTAIL[PORT].load(std::memory_order_acquire)) {
    CHAR C = PORTIN(static_cast<WORD>(COMPORT[PORT].RBR));
    COMBUFFER[PORT][HEAD] = C;
    FLOWTYPE FLOW = COMFLOWCONTROL[PORT];
    if (FLOW == XONXOFF) {
      if (C == XOFF) COMXOFFRECEIVED[PORT] = true;
      if (C == XON) COMXOFFRECEIVED[PORT] = false;
    }
    COMBUFFERHEAD[PORT].store(NEXT, std::memory_order_release);
    if (FLOW != NO && !COMFLOWHALTED[PORT] && FREESPACE(PORT) < COMFLOWLOWER) {
      HALTSENDER(PORT, FLOW);
    }
  }
  PORTOUT(PIC_COMMAND, PIC_EOI);
}

}  // namespace

void COMSTARTUP() {
  for (int PORT = COM1; PORT <= COM2; ++PORT) {
    COMBUFFERHEAD[PORT] = 0;
    COMBUFFERTAIL[PORT] = 0;
  }
}

void COM1INTERRUPT() { COMINTERRUPT(COM1); }
void COM2INTERRUPT() { COMINTERRUPT(COM2); }

void INITCOM(PORTTYPE PORT, BAUDTYPE BAUD, PARITYTYPE PARITY, LENGTHTYPE LENGTH, STOPTYPE STOP,
             FLOWTYPE FLOW) {
  const INS8250& UART = COMPORT[PORT];
  // The ring is emptied before anything can interrupt: a byte already waiting on the line
  // is taken as soon as the receive interrupt is unmasked below, and must stay in the
  // ring. A sender stopped by XOFF before the port was last closed would wait for ever:
  // the bytes it held back for are dropped here, so it is told to go on.
  bool RESUME = COMFLOWHALTED[PORT] && COMFLOWCONTROL[PORT] == XONXOFF;
  COMBUFFERHEAD[PORT] = 0;
  COMBUFFERTAIL[PORT] = 0;
  COMFLOWCONTROL[PORT] = FLOW;
  COMFLOWHALTED[PORT] = false;
  COMXOFFRECEIVED[PORT] = false;
  HOOKINTERRUPT(COMVECTOR[PORT], PORT == COM1 ? COM1INTERRUPT : COM2INTERRUPT, COMBLOCK[PORT]);
  PORTOUT(PIC_MASK, static_cast<BYTE>(PORTIN(PIC_MASK) & ~COMMASKBIT[PORT]));
  PORTOUT(static_cast<WORD>(UART.LCR), UART_LCR_DLAB);
  PORTOUT(static_cast<WORD>(UART.DLH), static_cast<BYTE>(BAUDDIVISOR[BAUD] >> 8));
  PORTOUT(static_cast<WORD>(UART.DLL), static_cast<BYTE>(BAUDDIVISOR[BAUD] & 0xFF));
  PORTOUT(static_cast<WORD>(UART.LCR),
          static_cast<BYTE>(PARITYBITS[PARITY] | LENGTHBITS[LENGTH] | STOPBITS[STOP]));
  PORTOUT(static_cast<WORD>(UART.IER), UART_IER_RDI);
  PORTOUT(static_cast<WORD>(UART.MCR), UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  if (RESUME) WRITECOM(PORT, XON);
}

void EXITCOM(PORTTYPE PORT) {
  const INS8250& UART = COMPORT[PORT];
  PORTOUT(PIC_MASK, static_cast<BYTE>(PORTIN(PIC_MASK) | COMMASKBIT[PORT]));
  WORD LCR = static_cast<WORD>(UART.LCR);
  PORTOUT(LCR, static_cast<BYTE>(PORTIN(LCR) & ~UART_LCR_DLAB));
  PORTOUT(static_cast<WORD>(UART.IER), 0x00);
  UNHOOKINTERRUPT(COMBLOCK[PORT]);
}

void WAITFORCOM(PORTTYPE PORT, INTEGER TAIL) {
  while (COMBUFFERHEAD[PORT].load(std::memory_order_acquire) == TAIL) DELAY(10);
}

void RESUMEIFROOM(PORTTYPE PORT, FLOWTYPE FLOW) {
  if (COMFLOWHALTED[PORT] && FREESPACE(PORT) > COMFLOWUPPER) RESUMESENDER(PORT, FLOW);
}

void WRITECOM(PORTTYPE PORT, CHAR CH) {
  while (!(PORTIN(static_cast<WORD>(COMPORT[PORT].LSR)) & UART_LSR_THRE)) DELAY(1);
  PORTOUT(static_cast<WORD>(COMPORT[PORT].THR), CH);
}
