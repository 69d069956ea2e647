// A model of the 8250 UART: the registers the programs use, with the line behind it
// supplied by a backend (a host serial device, a pseudo-terminal, a test recorder).
#pragma once
#include <atomic>
#include <mutex>

#include "platform/types.h"

namespace platform {

// Register offsets from the UART's base port.
constexpr int UART_RBR = 0;  // receive buffer (read, DLAB 0)
constexpr int UART_THR = 0;  // transmit holding (write, DLAB 0)
constexpr int UART_DLL = 0;  // divisor latch low (DLAB 1)
constexpr int UART_IER = 1;  // interrupt enable (DLAB 0)
constexpr int UART_DLH = 1;  // divisor latch high (DLAB 1)
constexpr int UART_IIR = 2;  // interrupt identification (read)
constexpr int UART_LCR = 3;  // line control
constexpr int UART_MCR = 4;  // modem control
constexpr int UART_LSR = 5;  // line status
constexpr int UART_MSR = 6;  // modem status
constexpr int UART_SCR = 7;  // scratch

constexpr BYTE UART_IER_RDI = 0x01;   // interrupt on received data
constexpr BYTE UART_LCR_DLAB = 0x80;  // divisor latch access
constexpr BYTE UART_MCR_DTR = 0x01;   // data terminal ready
constexpr BYTE UART_MCR_RTS = 0x02;   // request to send
constexpr BYTE UART_MCR_OUT2 = 0x08;  // connects the interrupt output to the PIC
constexpr BYTE UART_LSR_DR = 0x01;    // receiver data ready
constexpr BYTE UART_LSR_OE = 0x02;    // overrun: a byte replaced an unread one
constexpr BYTE UART_LSR_THRE = 0x20;  // transmitter holding register empty
constexpr BYTE UART_LSR_TEMT = 0x40;  // transmitter empty

// Line settings as the program wrote them.
struct LineSettings {
  WORD divisor = 12;  // bit rate = 115200 / divisor
  int dataBits = 8;
  int stopBits = 1;
  char parity = 'N';  // N, O, E, M or S
  unsigned bitRate() const { return divisor ? 115200u / divisor : 115200u; }
};

// What lies behind a UART. The default is a UART with nothing attached.
// transmit, lineSettings and modemControl are called from the thread that wrote the
// register, without the UART's lock held.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // The program begins to program this UART (it opens the divisor latch, or writes to a
  // UART it never touched): the line is opened afresh, closing it first if open.
  virtual void attach() {}
  // The program turned the UART's receive interrupt off (it closed the port).
  virtual void detach() {}
  virtual void transmit(BYTE) {}
  virtual void lineSettings(const LineSettings&) {}
  virtual void modemControl(bool /*dtr*/, bool /*rts*/) {}
  virtual bool transmitterReady() { return true; }
};

class Uart8250 {
 public:
  void connect(SerialLine* line);  // nullptr: nothing attached

  // Register access from the program (any thread). Reads of RBR and LSR change the
  // received word, as a received byte does: the machine makes each of them with its
  // interrupt flag held, so that none is lost and each is a load and a store.
  BYTE read(int reg) {
    // The receive routine's read of RBR, once per byte, takes no lock.
    if (reg == UART_RBR && !(lcr_.load(std::memory_order_acquire) & UART_LCR_DLAB)) {
      return takeReceived();
    }
    return readRegister(reg);
  }
  // The read changes the received word (RBR with the divisor latch closed, LSR).
  bool readChangesReceived(int reg) const {
    return reg == UART_LSR ||
           (reg == UART_RBR && !(lcr_.load(std::memory_order_acquire) & UART_LCR_DLAB));
  }
  void write(int reg, BYTE value);

  // A byte arrives from the line, with the machine's interrupt flag held. It waits in RBR
  // until read; a newer byte replaces it (an overrun: true).
  bool receive(BYTE value) {
    // A byte arriving over an unread one replaces it and marks the overrun; an overrun
    // not yet seen in LSR stays marked.
    unsigned old = received_.load(std::memory_order_relaxed);
    received_.store(value | kDataReady | (old & kOverrun) | ((old & kDataReady) ? kOverrun : 0),
                    std::memory_order_relaxed);
    return old & kDataReady;
  }
  // RBR holds a byte the program has not read (its routine may leave one there while it
  // has no room for it).
  bool holding() const { return received_.load(std::memory_order_acquire) & kDataReady; }
  // A received byte would interrupt: the receive interrupt enabled and OUT2 on.
  bool receiveEnabled() const;
  // The interrupt output: receive enabled and a byte waiting.
  bool interruptRequest() const {
    return (ier_.load(std::memory_order_acquire) & UART_IER_RDI) &&
           (mcr_.load(std::memory_order_acquire) & UART_MCR_OUT2) &&
           (received_.load(std::memory_order_acquire) & kDataReady);
  }

  BYTE modemControl() const;
  LineSettings settings() const;

 private:
  LineSettings settingsLocked() const;
  BYTE readRegister(int reg);
  // RBR: the byte, and data ready cleared.
  BYTE takeReceived() {
    unsigned word = received_.load(std::memory_order_relaxed);
    received_.store(word & ~kDataReady, std::memory_order_relaxed);
    return static_cast<BYTE>(word & 0xFF);
  }

  // The received byte and its two status bits in one word. Every change of it is made
  // with the machine's interrupt flag held, which orders them; it is atomic so that the
  // looks made without the flag (holding, IIR) see a whole value.
  static constexpr unsigned kDataReady = 0x100;
  static constexpr unsigned kOverrun = 0x200;

  // The lock orders register writes and the line's attachment; the receive path reads
  // only the atomics below.
  mutable std::mutex mutex_;
  SerialLine nothing_;
  SerialLine* line_ = &nothing_;
  bool attached_ = false;
  std::atomic<unsigned> received_{0};  // RBR in the low byte, kDataReady, kOverrun
  std::atomic<BYTE> ier_{0};           // written under the lock
  std::atomic<BYTE> lcr_{0};           // written under the lock
  std::atomic<BYTE> mcr_{0};           // written under the lock
  BYTE scr_ = 0;
  WORD divisor_ = 0;
};

}  // namespace platform
