/*
 * Register writes change stored state under one lock and may choose a call on the connected line,
 * which is made after the lock is released. Reads answer from the same state, but LSR also asks
 * the line whether it can send. A first write after connect, or after receive was switched off,
 * attaches the line before the call that the write itself causes. Received bytes bypass the lock
 * and live in one atomic word shared with the header's inline methods.
 */
#include "platform/uart8250.h"

namespace platform {

void Uart8250::connect(SerialLine* line) {
  std::lock_guard lock(mutex_);
  // A null line becomes the do-nothing one, so line_ can be called without a null check.
  line_ = line ? line : &nothing_;
  // The next register write, even to the scratch register, will attach the new line.
  attached_ = false;
}

BYTE Uart8250::readRegister(int reg) {
  SerialLine* line;
  {
    std::lock_guard lock(mutex_);
    line = line_;
    bool dlab = lcr_ & UART_LCR_DLAB;
    switch (reg) {
      case UART_RBR:
        if (dlab) return static_cast<BYTE>(divisor_ & 0xFF);
        return takeReceived();
      case UART_IER:
        return dlab ? static_cast<BYTE>(divisor_ >> 8) : ier_.load();
      case UART_IIR:
        // OUT2 plays no part here, whereas interruptRequest also demands it.
        return ((ier_ & UART_IER_RDI) && (received_.load(std::memory_order_acquire) & kDataReady))
                   ? 0x04
                   : 0x01;
      case UART_LCR:
        return lcr_.load();
      case UART_MCR:
        return mcr_.load();
      case UART_MSR:
        return 0xB0;  // CTS, DSR and DCD asserted
      case UART_SCR:
        return scr_;
      case UART_LSR:
        break;
      default:
        return 0xFF;
    }
  }
  // LSR: the transmitter state comes from the line, outside the lock.
  bool ready = line->transmitterReady();
  unsigned status = received_.load(std::memory_order_relaxed);
  // Reading LSR clears the overrun but keeps the byte: 0x341 with a ready line returns 0x63 and
  // leaves 0x141.
  received_.store(status & ~kOverrun, std::memory_order_relaxed);
  return static_cast<BYTE>(((status & kDataReady) ? UART_LSR_DR : 0) |
                           ((status & kOverrun) ? UART_LSR_OE : 0) |
                           (ready ? UART_LSR_THRE | UART_LSR_TEMT : 0));
}

void Uart8250::write(int reg, BYTE value) {
  enum { None, Transmit, Line, Modem } action = None;
  SerialLine* line;
  bool attachNow = false;
  bool detachNow = false;
  LineSettings settings;
  BYTE mcr;
  {
    std::lock_guard lock(mutex_);
    line = line_;
    attachNow = !attached_;
    attached_ = true;
    bool dlab = lcr_ & UART_LCR_DLAB;
    switch (reg) {
      case UART_THR:
        if (dlab) {
          divisor_ = static_cast<WORD>((divisor_ & 0xFF00) | value);
        } else {
          action = Transmit;
        }
        break;
      case UART_IER:
        if (dlab) {
          divisor_ = static_cast<WORD>((divisor_ & 0x00FF) | value << 8);
        } else {
          detachNow = (ier_ & UART_IER_RDI) && !(value & UART_IER_RDI);
          ier_ = static_cast<BYTE>(value & 0x0F);
          // Forgetting the attachment makes the next write attach the line again.
          if (detachNow) attached_ = false;
        }
        break;
      case UART_LCR:
        // Opening the divisor latch begins a new set-up of the port: the line afresh.
        if ((value & UART_LCR_DLAB) && !(lcr_ & UART_LCR_DLAB)) attachNow = true;
        lcr_ = value;
        // The line takes new settings once the divisor latch is closed again.
        if (!(value & UART_LCR_DLAB)) action = Line;
        break;
      case UART_MCR:
        mcr_ = static_cast<BYTE>(value & 0x1F);
        action = Modem;
        break;
      case UART_SCR:
        scr_ = value;
        break;
      default:
        break;
    }
    // Copied under the lock, so the line gets values that belong together.
    settings = settingsLocked();
    mcr = mcr_;
  }
  // The lock is free by now, so a line may call settings() without deadlock.
  if (detachNow) line->detach();
  if (attachNow) line->attach();
  switch (action) {
    case Transmit:
      line->transmit(value);
      break;
    case Line:
      line->lineSettings(settings);
      break;
    case Modem:
      line->modemControl(mcr & UART_MCR_DTR, mcr & UART_MCR_RTS);
      break;
    case None:
      break;
  }
}

bool Uart8250::receiveEnabled() const { return (ier_ & UART_IER_RDI) && (mcr_ & UART_MCR_OUT2); }

BYTE Uart8250::modemControl() const { return mcr_; }

LineSettings Uart8250::settings() const {
  std::lock_guard lock(mutex_);
  return settingsLocked();
}

// The caller holds mutex_, since divisor_ is not atomic.
LineSettings Uart8250::settingsLocked() const {
  // Parity bits of LCR: 08h enables it, 10h even, 20h stick (mark or space).
  static constexpr char kParity[] = {'N', 'O', 'N', 'E', 'N', 'M', 'N', 'S'};
  LineSettings s;
  s.divisor = divisor_;
  s.dataBits = 5 + (lcr_ & 0x03);
  s.stopBits = (lcr_ & 0x04) ? 2 : 1;
  // LCR 0x1F gives 8 data bits, 2 stop bits and index 3, 'E'.
  s.parity = kParity[(lcr_ >> 3) & 0x07];
  return s;
}

}  // namespace platform
