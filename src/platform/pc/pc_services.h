// The PC's services as the system calls them: the text console, the video,
// keyboard and serial firmware, the speaker, the clock, the I/O ports and the
// interrupt vectors, each carried out by the installed Pc (pc.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/pc.h"
#include "platform/pc/screen_model.h"

namespace platform {

// Text screen.
void ClrScr();
void GotoXY(int column, int row);
void TextColor(uint8_t colour);
void TextBackground(uint8_t colour);
void LowVideo();
void Window(int left, int top, int right, int bottom);
void Write(std::string_view text);  // code page 437 bytes
void WriteChar(uint8_t character);
void WriteInt(long value);
// A real in fixed notation with `decimals` places, right-aligned in `width`.
void WriteReal(double value, int width, int decimals);
void WriteLn();
void ClrEol();
// The cells from `column` on, `width` of them, on `row`, are drawn apart
// from others of their colours where the terminal allows (the PTT cell's
// TX): until they are written again.
void DrawApart(int column, int row, int width);
// Where the cursor stands and the colours in effect: what the program puts
// back after drawing something for itself while a command runs, so that
// the command goes on as it was.
ScreenModel::WritingState SaveConsoleState();
void RestoreConsoleState(const ScreenModel::WritingState& state);
// Drawing aside while a command runs: the cursor and the colours are put
// back as they were when the guard goes, however the drawing ends (an
// EndOfRun from a wait, or a nested drawing, included).
class DrawnAside {
 public:
  DrawnAside() : kept_(SaveConsoleState()) {}
  ~DrawnAside() { RestoreConsoleState(kept_); }
  DrawnAside(const DrawnAside&) = delete;
  DrawnAside& operator=(const DrawnAside&) = delete;

 private:
  ScreenModel::WritingState kept_;
};
// Video service, interrupt 10h function 08h: the character and its colours
// at a place on the screen.
Cell ReadCell(int column, int row);

// Video service, interrupt 10h functions 03h and 01h.
uint16_t ReadCursorShape();
void SetCursorShape(uint16_t shape);

// Keyboard, speaker, pause, clock.
bool KeyPressed();
uint8_t ReadKey();
void Sound(uint16_t hertz);
void NoSound();
void Delay(uint16_t milliseconds);
TimeReading GetTime();
uint32_t Ticks();
// Ticks wrap: tick `at` is not before `since` when it is less than half the
// count after it.
inline bool NotBefore(uint32_t at, uint32_t since) { return static_cast<int32_t>(at - since) >= 0; }
// Whether `deadline` (Ticks) is still to come.
inline bool Before(uint32_t deadline) { return static_cast<int32_t>(deadline - Ticks()) > 0; }

// Serial hardware and operating-system services.
uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);
void DisableInterrupts();
void EnableInterrupts();
InterruptHandler GetInterruptVector(uint8_t vector);
void SetInterruptVector(uint8_t vector, InterruptHandler handler);
uint16_t InitSerialPort(uint8_t port, uint8_t setup);
// COM1's line to the radio (Pc::Line), and whether it is up; bytes handed
// to it in one write (Pc::SendAtOnce); the radio's frame boundary found
// again (Pc::BoundaryFound); the waits on the line alone: a quiet one
// (Pc::HoldLine), for a lost line to come back (Pc::AwaitLine) and for
// what was handed to it to leave (Pc::AwaitLineDrained).
LineView Line();
bool LineUp();
void SendAtOnce(const uint8_t* bytes, size_t size);
void BoundaryFound();
void LookForTheBoundaryAtOnce();
void HoldLine(uint16_t milliseconds);
bool AwaitLine(uint16_t milliseconds);
bool AwaitLineDrained();

// The program's own services on the host.
void SetEvents(PcEvents* events);
void NoteAfterScreen(std::string line);
bool Tracing();
void Trace(std::string_view text);
std::string PortName();
void ShowInTitle(TitleWord word, bool shown);
std::string OthersOnThePort();
// What the serial device gets if the program dies of a fault signal
// (last_words.h): `frame` where the radio's frame boundary is known, its
// `landing` form where it is not; none when `frame_size` is 0.
void SetLastWords(const uint8_t* frame, size_t frame_size, const uint8_t* landing,
                  size_t landing_size);
// The line the fault handler writes on standard error when the last words
// may not have reached the radio; `line` has static storage.
void SetLastWordsNote(const char* line);

}  // namespace platform
