#include "serial/com1.h"

#include "platform/pc/pc_services.h"
#include "platform/pc/io_ports.h"

namespace serial {

namespace io = platform::io;

std::array<uint8_t, kReceiveBufferSize> ReceiveBuffer{};
std::atomic<uint16_t> WriteIndex{0};
std::atomic<uint16_t> ReadIndex{0};
std::array<uint32_t, kReceiveBufferSize> ReceiveTimes{};
platform::InterruptHandler SavedReceiveVector = nullptr;

namespace {

// Main line only.
bool receive_interrupt_installed = false;
CommandObserver* command_observer = nullptr;

constexpr uint8_t kModemLinesOn = io::kMcrDtr | io::kMcrRts | io::kMcrOut2;

constexpr uint16_t NextSlot(uint16_t slot) {
  return static_cast<uint16_t>((slot + 1) % kReceiveBufferSize);
}

}  // namespace

void SetUpPort(uint8_t port, int16_t baud, uint8_t parity, uint8_t data_bits, uint8_t stop_bits) {
  platform::InitSerialPort(port, SetupByte(baud, parity, data_bits, stop_bits));
}

void InstallReceiveInterrupt() {
  WriteIndex.store(0, std::memory_order_relaxed);
  ReadIndex.store(0, std::memory_order_relaxed);
  // Saving again would save our own handler, and releasing would then leave
  // it in the vector.
  if (!receive_interrupt_installed) {
    SavedReceiveVector = platform::GetInterruptVector(io::kIrq4Vector);
    platform::SetInterruptVector(io::kIrq4Vector, ReceiveInterrupt);
    receive_interrupt_installed = true;
  }
  platform::OutPort(io::kCom1ModemControl, kModemLinesOn);
  platform::OutPort(io::kCom1InterruptEnable, io::kIerReceivedData);
  platform::OutPort(io::kPicMask,
                    static_cast<uint8_t>(platform::InPort(io::kPicMask) & ~io::kPicIrq4));
}

void ReleaseReceiveInterrupt() {
  if (!receive_interrupt_installed) return;
  platform::OutPort(io::kPicMask,
                    static_cast<uint8_t>(platform::InPort(io::kPicMask) | io::kPicIrq4));
  platform::SetInterruptVector(io::kIrq4Vector, SavedReceiveVector);
  receive_interrupt_installed = false;
}

bool ReceiveInterruptInstalled() { return receive_interrupt_installed; }

void ReceiveInterrupt() {
  platform::EnableInterrupts();
  const uint8_t byte = platform::InPort(io::kCom1Data);
  platform::DisableInterrupts();
  const uint16_t slot = WriteIndex.load(std::memory_order_relaxed);
  const uint16_t next = NextSlot(slot);
  // One slot stays free: filling it would make the indexes equal and the
  // 511 unread bytes would read as none. The newest byte is the one lost.
  if (next != ReadIndex.load(std::memory_order_acquire)) {
    ReceiveBuffer[slot] = byte;
    ReceiveTimes[slot] = platform::Ticks();
    WriteIndex.store(next, std::memory_order_release);
  }
  platform::EnableInterrupts();
  platform::OutPort(io::kPicCommand, io::kPicEndOfInterrupt);
}

bool ByteReady() {
  return WriteIndex.load(std::memory_order_acquire) != ReadIndex.load(std::memory_order_relaxed);
}

uint8_t ReadByte() {
  const uint16_t slot = ReadIndex.load(std::memory_order_relaxed);
  const uint8_t byte = ReceiveBuffer[slot];
  // Release: the slot is read before the handler may reuse it.
  ReadIndex.store(NextSlot(slot), std::memory_order_release);
  return byte;
}

uint32_t NextByteArrival() { return ReceiveTimes[ReadIndex.load(std::memory_order_relaxed)]; }

void SendByte(uint8_t byte) {
  while ((platform::InPort(io::kCom1LineStatus) & io::kLsrTransmitterEmpty) == 0) {
  }
  platform::OutPort(io::kCom1Data, byte);
}

// Whole: the line was up before the first byte and after the last, and
// took every byte (a loss in between drops the rest).
Handed SendCommand(const texts::Text& command) {
  const platform::LineView before = platform::Line();
  for (uint8_t byte : command) SendByte(byte);
  const platform::LineView after = platform::Line();
  const Handed handed{before.up && after.up && after.written - before.written == command.size(),
                      after.written};
  if (command_observer != nullptr) command_observer->CommandSent(command, handed.whole);
  return handed;
}

Handed SendAtOnce(const texts::Text& bytes) {
  const platform::LineView before = platform::Line();
  platform::SendAtOnce(bytes.begin(), bytes.size());
  const platform::LineView after = platform::Line();
  return {before.up && after.up && after.written - before.written == bytes.size(), after.written};
}

void SetCommandObserver(CommandObserver* observer) { command_observer = observer; }

}  // namespace serial
