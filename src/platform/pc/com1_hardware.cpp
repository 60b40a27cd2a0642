/*
 * Port reads and writes become register values or calls on the serial line. Received bytes go the
 * other way: Deliver() stores one and runs the installed handler, which can fetch it by reading
 * the data port through In(). Writes that can open or close the reception gate end in
 * NotifyReception(), which passes on changes alone.
 */
#include "platform/pc/com1_hardware.h"

#include "platform/pc/ending.h"
#include "platform/pc/io_ports.h"

namespace platform {

uint8_t Com1Hardware::In(uint16_t port) {
  switch (port) {
    case io::kCom1Data:
      data_ready_ = false;
      return receive_buffer_;
    case io::kCom1InterruptEnable:
      return interrupt_enable_;
    case io::kCom1LineControl:
      return line_control_;
    case io::kCom1ModemControl:
      return modem_control_;
    case io::kCom1LineStatus:
      return static_cast<uint8_t>((line_.ReadyToSend() ? io::kLsrTransmitterEmpty : 0) |
                                  (data_ready_ ? io::kLsrDataReady : 0));
    case io::kPicMask:
      return pic_mask_;
    default:
      return 0xFF;  // nothing answers at other ports
  }
}

void Com1Hardware::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case io::kCom1Data:
      line_.Send(value);
      return;
    case io::kCom1InterruptEnable:
      // The upper four bits are dropped, so 0xFF reads back as 0x0F.
      interrupt_enable_ = value & 0x0F;
      NotifyReception();
      return;
    case io::kCom1LineControl:
      line_control_ = value;
      return;
    case io::kCom1ModemControl:
      modem_control_ = value & 0x1F;
      line_.SetModemLines((value & io::kMcrDtr) != 0, (value & io::kMcrRts) != 0);
      NotifyReception();
      return;
    case io::kPicMask:
      pic_mask_ = value;
      NotifyReception();
      return;
    case io::kPicCommand:
      if (value == io::kPicEndOfInterrupt) ++end_of_interrupts_;
      return;
    default:
      return;
  }
}

void Com1Hardware::SetInterruptVector(uint8_t vector, InterruptHandler handler) {
  vectors_[vector] = handler;
  NotifyReception();
}

uint16_t Com1Hardware::InitSerialPort(uint8_t port, uint8_t setup) {
  if (port != 0) return 0x8000;  // time-out bit: only COM1 exists
  // Setup 0xE3 leaves 0x03 here, while the line gets the whole byte. The register stays changed
  // even if the line refuses and this throws.
  line_control_ = setup & 0x1F;
  std::string problem = line_.InitSerialPort(setup);
  if (!problem.empty()) throw EndOfRun{EndReason::kPortRefused, 0, std::move(problem)};
  // The line status goes in the high byte: 0x20 returns as 0x2000.
  return static_cast<uint16_t>(In(io::kCom1LineStatus) << 8);
}

bool Com1Hardware::ReceptionEnabled() const {
  return (interrupt_enable_ & io::kIerReceivedData) != 0 &&
         (modem_control_ & io::kMcrOut2) != 0 && (pic_mask_ & io::kPicIrq4) == 0 &&
         vectors_[io::kIrq4Vector].load() != nullptr;
}

bool Com1Hardware::Deliver(uint8_t byte) {
  if (!ReceptionEnabled()) return false;
  receive_buffer_ = byte;
  data_ready_ = true;
  // Loaded again after the gate check, since another thread may have cleared the vector meanwhile;
  // hence the null test.
  InterruptHandler handler = vectors_[io::kIrq4Vector];
  if (handler != nullptr) handler();
  return true;
}

void Com1Hardware::NotifyReception() {
  const bool enabled = ReceptionEnabled();
  // Writing the same mask twice tells the line once.
  if (enabled != reception_was_enabled_) {
    reception_was_enabled_ = enabled;
    line_.ReceptionChanged(enabled);
  }
}

}  // namespace platform
