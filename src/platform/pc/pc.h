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

#include <cstddef>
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

// COM1's line to the radio, as the system sees it.
struct LineView {
  // Bytes handed to the line are written; while it is lost (the serial
  // device gone, or stalled) they are dropped and nothing is received.
  bool up = true;
  // The radio's five-byte frames start where the program's do. Not so from
  // a loss until the system finds the boundary again: the radio may hold
  // part of a frame that the loss cut, whatever was written.
  bool boundary_known = true;
  // Whether the line itself can show that bytes have left it (a UART or a
  // USB serial adapter can, a pseudo-terminal cannot); where it cannot,
  // only the radio's answers show what it has read.
  bool shows_delivery = true;
  // Bytes handed to the line since the start, and how many of them it has
  // shown to have left (never more than were handed on while up).
  uint64_t written = 0;
  uint64_t delivered = 0;
  // When (Ticks) the last byte written will have left the wire, by the
  // bytes' count at the line's speed.
  uint32_t wire_idle_at = 0;
  // While the line is up and its writes are refused, or lost since they
  // were refused too long (a stall, though the device be found gone since):
  // the Ticks of the first refused write.
  std::optional<uint32_t> refused_since;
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
  // The radio's frame boundary is unknown (since the line came back) and
  // due to be looked for: at once when the line is back, then every few
  // seconds until found. Reported only while the line is up.
  virtual void BoundaryUnknown() = 0;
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

  // COM1's line to the radio as it stands.
  virtual LineView Line() = 0;
  // Hands `size` bytes to COM1's line at once, as one write, so that they
  // leave back to back whatever the program does meanwhile. A lost line
  // drops them, as it drops every byte.
  virtual void SendAtOnce(const uint8_t* bytes, size_t size) = 0;
  // The radio's frames start with the next byte written: the system has
  // found the boundary that a loss made unknown.
  virtual void BoundaryFound() = 0;
  // A look for the boundary was cut short (a stop gave it no more time): it
  // is due again at once, from the next wait point on.
  virtual void LookForTheBoundaryAtOnce() = 0;
  // Waits `milliseconds` looking after the line alone: received bytes are
  // handed on, a line that goes is found lost, and nothing is reported, no
  // key taken and no request to end thrown. For what the system does while
  // an event is being reported.
  virtual void HoldLine(uint16_t milliseconds) = 0;
  // Waits up to `milliseconds` for a lost line to come back, looking after
  // it as the waits do (LineChanged() and BoundaryUnknown() report what
  // happens); takes no key and no request to end meanwhile, so that it may
  // be called while an event is being reported. Returns whether the line is
  // up.
  virtual bool AwaitLine(uint16_t milliseconds) = 0;
  // Waits, up to the line's drain limit, until every byte handed to the
  // line is shown delivered; the end calls it after its last frame. Takes
  // no key and no request to end meanwhile. Returns whether they are (never
  // where the line cannot show it).
  virtual bool AwaitLineDrained() = 0;
};

// The PC the system runs on. Set once before the system starts.
Pc& ThePc();
void SetPc(Pc* pc);
// The PC set, or null when none is.
Pc* InstalledPc();

}  // namespace platform
