// The COM1 driver: line set-up through the firmware's serial service,
// reception by interrupt into a 512-byte ring, and polled transmission.
//
// Two activities share the ring: the receive interrupt (on Linux, the serial
// device's receive thread) appends to it and advances WriteIndex; the main
// line reads it through ByteReady and ReadByte and advances ReadIndex. Each
// index has a single writer, and the byte is in its slot before the index
// that publishes it is stored (release, matched by the reader's acquire), so
// no lock is taken.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "texts/text.h"
#include "platform/pc/pc.h"

namespace serial {

inline constexpr uint16_t kReceiveBufferSize = 512;

// The ring. Unread bytes are the slots from ReadIndex up to, not including,
// WriteIndex, wrapping from 511 to 0; equal indexes mean empty. It holds at
// most 511 unread bytes: a byte that arrives when it is that full is dropped,
// so the ring never turns a full buffer into an empty-looking one.
extern std::array<uint8_t, kReceiveBufferSize> ReceiveBuffer;
extern std::atomic<uint16_t> WriteIndex;  // written by ReceiveInterrupt only
extern std::atomic<uint16_t> ReadIndex;   // written by ReadByte only
// When each slot's byte arrived (the PC's Ticks), stored with the byte, so
// that a trace can tell when an answer came.
extern std::array<uint32_t, kReceiveBufferSize> ReceiveTimes;

// The handler that held vector 0Ch before InstallReceiveInterrupt.
extern platform::InterruptHandler SavedReceiveVector;

// The firmware serial service's set-up byte: rate in bits 7-5 (a rate it
// does not know gives 000, which it takes as 110 baud), the parity code OR-ed
// in as it stands (00h none, 08h odd, 18h even), two stop bits in bit 2 for
// `stop_bits` 2, seven data bits (10) for `data_bits` 7, otherwise eight (11).
constexpr uint8_t SetupByte(int16_t baud, uint8_t parity, uint8_t data_bits, uint8_t stop_bits) {
  struct RateBits {
    int16_t baud;
    uint8_t bits;
  };
  constexpr RateBits kRates[] = {{150, 0x20},  {300, 0x40},  {600, 0x60}, {1200, 0x80},
                                 {2400, 0xA0}, {4800, 0xC0}, {9600, 0xE0}};
  constexpr uint8_t kSevenDataBits = 0x02;
  constexpr uint8_t kEightDataBits = 0x03;
  constexpr uint8_t kTwoStopBits = 0x04;

  uint8_t setup = 0;
  for (const RateBits& rate : kRates) {
    if (rate.baud == baud) setup |= rate.bits;
  }
  setup |= parity;
  setup |= data_bits == 7 ? kSevenDataBits : kEightDataBits;
  if (stop_bits == 2) setup |= kTwoStopBits;
  return setup;
}

// Sets up serial port `port` (0 is COM1) through the firmware. The status the
// service returns is not examined: a missing port is not detected here.
void SetUpPort(uint8_t port, int16_t baud, uint8_t parity, uint8_t data_bits, uint8_t stop_bits);

// Empties the ring, puts ReceiveInterrupt in vector 0Ch (saving the handler
// it held), raises DTR, RTS and OUT2, enables the received-data interrupt and
// unmasks IRQ 4. Installing again only empties the ring: the handler saved
// the first time stays saved.
void InstallReceiveInterrupt();
// Masks IRQ 4 and puts the saved handler back in vector 0Ch. The UART, the
// ring and its indexes are left as they are. Does nothing when not installed,
// so every way out of the program may call it.
void ReleaseReceiveInterrupt();
bool ReceiveInterruptInstalled();

// The receive interrupt handler: takes one byte from the UART into the ring.
void ReceiveInterrupt();

// Whether the ring holds an unread byte. Never waits.
bool ByteReady();
// The oldest unread byte. Only after ByteReady has returned true.
uint8_t ReadByte();
// When the byte that ReadByte gives next arrived. Only after ByteReady has
// returned true.
uint32_t NextByteArrival();

// Waits until the UART's transmit holding register is empty, then hands it
// `byte`. Works whether or not the receive interrupt is installed.
void SendByte(uint8_t byte);
// What became of bytes handed to the line: whether every one was written
// to a line that was up (not dropped, not cut off by a loss), and the
// line's count of written bytes after them (where they end in its stream).
struct Handed {
  bool whole;
  uint64_t end;
};

// Sends the text's bytes, first to last, with nothing added.
Handed SendCommand(const texts::Text& command);
// Hands the text's bytes to the line in one write, so that they leave back
// to back (a sequence that must reach the radio without a pause in it).
Handed SendAtOnce(const texts::Text& bytes);

// Told of every command SendCommand has handed to the UART, and whether it
// went out whole: the shell gives the frames their meaning in the trace.
class CommandObserver {
 public:
  virtual ~CommandObserver() = default;
  virtual void CommandSent(const texts::Text& command, bool whole) = 0;
};
// Null for nobody.
void SetCommandObserver(CommandObserver* observer);

}  // namespace serial
