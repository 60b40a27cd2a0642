// The emulated COM1: the registers of the 8250 UART at 3F8h, the interrupt
// controller's IRQ 4 mask and end-of-interrupt port, interrupt vector 0Ch and
// the firmware's serial set-up, over a line that a Pc supplies (a serial
// device on Linux, a recording in tests).
//
// Received bytes reach the system as on the PC: Deliver() puts one byte in the
// receive buffer register and runs the handler in vector 0Ch, but only while
// the UART's received-data interrupt is enabled, OUT2 is on, IRQ 4 is unmasked
// and a handler is installed. Deliver() may be called from a receive thread:
// every register is atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/pc/pc.h"

namespace platform {

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Whether a byte can be sent now. May wait briefly first, so that a caller
  // polling the line-status register does not spin on a blocked line.
  virtual bool ReadyToSend() = 0;
  virtual void Send(uint8_t byte) = 0;
  virtual void SetModemLines(bool dtr, bool rts) = 0;
  // The firmware's serial set-up byte: rate, parity, stop and data bits.
  // Empty when the line took it as asked; otherwise one line saying what
  // was asked and what the line took.
  virtual std::string InitSerialPort(uint8_t setup) = 0;
  // Reception was switched on or off (the receive thread waits while off).
  virtual void ReceptionChanged(bool enabled) { (void)enabled; }
};

class Com1Hardware {
 public:
  // The interrupt controller's mask after the PC's start: IRQ 4 masked.
  static constexpr uint8_t kInitialPicMask = 0xB8;

  explicit Com1Hardware(SerialLine& line) : line_(line) {}

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  InterruptHandler GetInterruptVector(uint8_t vector) const { return vectors_[vector].load(); }
  void SetInterruptVector(uint8_t vector, InterruptHandler handler);
  // Throws EndOfRun (kPortRefused) when the line does not take the
  // settings as asked: the radio could not be talked to on it.
  uint16_t InitSerialPort(uint8_t port, uint8_t setup);

  bool ReceptionEnabled() const;
  // Hands one received byte to the handler in vector 0Ch. Returns false, and
  // takes nothing, while reception is not enabled.
  bool Deliver(uint8_t byte);

  // For tests: what the system did to the hardware.
  uint8_t PicMask() const { return pic_mask_; }
  uint8_t InterruptEnable() const { return interrupt_enable_; }
  uint8_t ModemControl() const { return modem_control_; }
  long EndOfInterrupts() const { return end_of_interrupts_; }

 private:
  void NotifyReception();

  SerialLine& line_;
  std::array<std::atomic<InterruptHandler>, 256> vectors_{};
  std::atomic<uint8_t> receive_buffer_{0};
  std::atomic<bool> data_ready_{false};
  std::atomic<uint8_t> interrupt_enable_{0};
  std::atomic<uint8_t> line_control_{0};
  std::atomic<uint8_t> modem_control_{0};
  std::atomic<uint8_t> pic_mask_{kInitialPicMask};
  std::atomic<long> end_of_interrupts_{0};
  bool reception_was_enabled_ = false;  // main line only
};

}  // namespace platform
