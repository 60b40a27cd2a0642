// The PC's serial hardware as the system addresses it: the first UART (COM1)
// and the interrupt controller.
#pragma once

#include <cstdint>

namespace platform::io {

inline constexpr uint16_t kCom1Data = 0x3F8;             // receive buffer / transmit holding
inline constexpr uint16_t kCom1InterruptEnable = 0x3F9;
inline constexpr uint16_t kCom1InterruptId = 0x3FA;
inline constexpr uint16_t kCom1LineControl = 0x3FB;
inline constexpr uint16_t kCom1ModemControl = 0x3FC;
inline constexpr uint16_t kCom1LineStatus = 0x3FD;
inline constexpr uint16_t kCom1ModemStatus = 0x3FE;
inline constexpr uint16_t kPicCommand = 0x20;
inline constexpr uint16_t kPicMask = 0x21;

// Interrupt-enable register: received data available.
inline constexpr uint8_t kIerReceivedData = 0x01;
// Modem-control register.
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut2 = 0x08;  // connects the UART's interrupt to IRQ 4
// Line-status register.
inline constexpr uint8_t kLsrDataReady = 0x01;
inline constexpr uint8_t kLsrTransmitterEmpty = 0x20;  // transmit holding register empty
// Interrupt controller.
inline constexpr uint8_t kPicIrq4 = 0x10;         // mask bit of IRQ 4
inline constexpr uint8_t kPicEndOfInterrupt = 0x20;
inline constexpr uint8_t kIrq4Vector = 0x0C;

}  // namespace platform::io
