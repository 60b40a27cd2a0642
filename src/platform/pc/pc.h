// The stand-in PC: every machine service the system uses, behind one interface.
//
// The system (shell/, commands/, serial/, screen/, cat/, console/, texts/)
// never touches the operating system; it reaches the screen, keyboard,
// speaker, clock, serial hardware only through the Pc that is installed with
// SetPc(). The program ends by returning from its run; a request from outside
// to end reaches it as an EndOfRun (ending.h) thrown where it waits.
// LinuxPc (platform/linux) drives a real terminal and serial device; FakePc
// (tests/fake) keeps everything in memory with virtual time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/ending.h"

namespace platform {

class ScreenModel;

// A wall-clock reading: what the PC's clock service gives.
struct ClockTime {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t hundredths = 0;
};

// One reading of the system time, local and UTC of the same instant.
struct TimeReading {
  ClockTime local;
  ClockTime utc;
};

// The words that the terminal's window title shows while they hold, so that
// a window in the background still tells of them.
enum class TitleWord : uint8_t {
  kTransmitting,  // the PTT cell shows TX
  kLineLost,      // the COMM PORT cell shows LOST
};

// A hardware interrupt handler as installed in an interrupt vector.
using InterruptHandler = void (*)();

// What the PC reports to the system where the program waits (a key test or
// read, a pause); the shell implements it. Each call comes on the main line
// of control, between two of the system's own steps, and the program goes
// on afterwards: these are events, not ways out.
class PcEvents {
 public:
  virtual ~PcEvents() = default;
  // Job control is about to stop the program (SIGTSTP, SIGTTIN, SIGTTOU). A
  // stopped program cannot unkey the transmitter later. Returns a line for
  // standard error, written once the terminal is given back and before the
  // stop (empty for none).
  virtual std::string Suspending() = 0;
  // COM1's line was lost (the device gone or stalled), or is back up.
  virtual void LineChanged(bool up) = 0;
};

class Pc {
 public:
  virtual ~Pc() = default;

  // Where the PC reports what happens while the program waits; null for
  // nobody.
  virtual void SetEvents(PcEvents* events) = 0;
  // A line for standard error, written once the terminal has been given
  // back at the end, on a line of its own.
  virtual void NoteAfterScreen(std::string line) = 0;
  // Whether a trace is written (skeldavo --trace FILE), and one line for it;
  // the PC puts the time in front. Writing the trace never waits.
  virtual bool Tracing() = 0;
  virtual void Trace(std::string_view text) = 0;
  // The serial device's name, as the operator gave it.
  virtual std::string PortName() = 0;
  // Whether the title shows `word`: told where the cell that shows it is
  // written, so that the title follows the cell.
  virtual void ShowInTitle(TitleWord word, bool shown) = 0;
  // Who else holds the serial device open, in words for a note ("PORT is
  // open in process 4711 (cat) too: ..."); empty for nobody.
  virtual std::string OthersOnThePort() = 0;

  // Text screen: the 80 x 25 model that the console operations write into.
  virtual ScreenModel& Screen() = 0;

  // Keyboard service. ReadKey gives a character code, or 0 and then the
  // scan code on the next call for an extended key; KeyPressed is true
  // between the two. ReadKey waits for a key. Both, and Delay, throw
  // EndOfRun when the outside has asked the program to end.
  virtual bool KeyPressed() = 0;
  virtual uint8_t ReadKey() = 0;

  // Speaker and timing.
  virtual void Sound(uint16_t hertz) = 0;
  virtual void NoSound() = 0;
  virtual void Delay(uint16_t milliseconds) = 0;

  // System clock.
  virtual TimeReading GetTime() = 0;
  // Milliseconds on a clock that only goes forward, from any origin; may be
  // read by the receive interrupt too.
  virtual uint32_t Ticks() = 0;

  // I/O ports of the serial hardware (UART at 3F8h-3FDh, interrupt
  // controller at 20h/21h), and the processor's interrupt flag.
  virtual uint8_t InPort(uint16_t port) = 0;
  virtual void OutPort(uint16_t port, uint8_t value) = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;

  // Operating-system services 35h (get vector) and 25h (set vector).
  virtual InterruptHandler GetInterruptVector(uint8_t vector) = 0;
  virtual void SetInterruptVector(uint8_t vector, InterruptHandler handler) = 0;

  // Serial firmware service, function 00h: initialise `port` with the
  // set-up byte. Returns line status (high byte) and modem status (low).
  // Throws EndOfRun (kPortRefused) when the port does not take the settings
  // as asked.
  virtual uint16_t InitSerialPort(uint8_t port, uint8_t setup) = 0;

  // Whether COM1's line to the radio is up. While it is lost (on Linux, the
  // serial device gone or stalled) the UART takes every byte and drops it;
  // LineChanged() reports each change where the program waits, and the line
  // comes back up only there.
  virtual bool LineUp() = 0;
  // Whether the line is up and every byte handed to it has left the
  // kernel's output queue (on Linux, TIOCOUTQ reads 0).
  virtual bool LineDrained() { return LineUp(); }
  // Waits, up to the line's drain limit (1 s on Linux), for all that was
  // handed to the line to leave the kernel's output queue; the end calls it
  // after its last frame. Takes no key and no request to end meanwhile.
  // Returns LineDrained().
  virtual bool AwaitLineDrained() { return LineDrained(); }
  // While the line is up and its writes are refused, or lost since they
  // were refused too long (a stall, though the device be found gone since):
  // the Ticks of the first refused write. None otherwise.
  virtual std::optional<uint32_t> LineRefusedSince() { return std::nullopt; }
  // Waits up to `milliseconds` for a lost line to come back, looking after
  // it as the waits do (LineChanged() reports its return); takes no key and
  // no request to end meanwhile, so that it may be called while an event
  // is being reported. Returns whether the line is up.
  virtual bool AwaitLine(uint16_t milliseconds) {
    (void)milliseconds;
    return LineUp();
  }
};

// The PC the system runs on. Set once before the system starts.
Pc& ThePc();
void SetPc(Pc* pc);
// The PC set, or null when none is.
Pc* InstalledPc();

}  // namespace platform
