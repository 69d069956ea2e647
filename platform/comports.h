// How a PC wires its two serial ports: each UART's base I/O port and the interrupt
// controller line its interrupt output drives.
#pragma once
#include "platform/types.h"

namespace platform {

constexpr WORD COM1BASE = 0x3F8;
constexpr WORD COM2BASE = 0x2F8;
constexpr int COM1IRQ = 4;
constexpr int COM2IRQ = 3;
// The processor's vector of interrupt controller line n.
constexpr BYTE irqVector(int irq) { return static_cast<BYTE>(8 + irq); }

}  // namespace platform
