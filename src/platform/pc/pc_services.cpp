/*
 * Gives the rest of the program plain functions for the screen, keyboard, sound, clock, ports and
 * serial line, so that callers need not hold a Pc. Nearly all of them pass straight on to the
 * installed Pc, the console ones through its ScreenModel. The two number writers first turn their
 * value into text in a local buffer, and the last-words setters go to last_words instead. The one
 * state kept here is the pointer that SetPc() stores, which must be set before any function that
 * reaches the Pc is called.
 */
#include "platform/pc/pc_services.h"

#include <charconv>
#include <system_error>
#include <utility>

#include "platform/pc/fixed_chars.h"
#include "platform/pc/last_words.h"
#include "platform/pc/screen_model.h"

namespace platform {

namespace {
// Not owned: nothing here deletes it, so the Pc must outlive every call made through it.
Pc* installed_pc = nullptr;
// Looked up afresh on each call, so a Pc set later takes effect from the next console operation.
ScreenModel& Screen() { return ThePc().Screen(); }
}  // namespace

// Dereferences without a test; where there may be no Pc yet, ask InstalledPc() and compare with
// null.
Pc& ThePc() { return *installed_pc; }
void SetPc(Pc* pc) { installed_pc = pc; }
Pc* InstalledPc() { return installed_pc; }

void ClrScr() { Screen().ClearScreen(); }
void GotoXY(int column, int row) { Screen().GotoXY(column, row); }
void TextColor(uint8_t colour) { Screen().SetTextColour(colour); }
void TextBackground(uint8_t colour) { Screen().SetBackground(colour); }
void LowVideo() { Screen().LowVideo(); }
void Window(int left, int top, int right, int bottom) {
  Screen().SetWindow(left, top, right, bottom);
}
void Write(std::string_view text) { Screen().Write(text); }
void WriteChar(uint8_t character) { Screen().WriteChar(character); }

void WriteInt(long value) {
  // Room for the longest 64-bit value, 19 digits and a minus sign, so the conversion cannot run
  // out of space.
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  // to_chars writes no terminating zero; the length comes from `end`.
  Screen().Write(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// Fixed-point with `decimals` places, right-aligned in `width` columns; a
// value too long for 63 characters is cut there.
void WriteReal(double value, int width, int decimals) {
  constexpr size_t kLongest = 63;
  char digits[512];
  const auto [end, error] = ToFixedChars(digits, digits + sizeof digits, value, decimals);
  // A failed conversion writes nothing at all, not even the padding.
  if (error != std::errc()) return;
  std::string text(std::string_view(digits, static_cast<size_t>(end - digits)));
  // The sign is tested first because a negative width cast to size_t would become a huge one. A
  // text of 5 characters in width 8 gets 3 spaces in front.
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  }
  // Cutting after the padding keeps the limit whatever the width; characters are lost from the
  // right end.
  if (text.size() > kLongest) text.resize(kLongest);
  Screen().Write(text);
}

void WriteLn() { Screen().WriteLine(); }
void ClrEol() { Screen().ClearToEndOfLine(); }
void DrawApart(int column, int row, int width) { Screen().SetApart(column, row, width); }
ScreenModel::WritingState SaveConsoleState() { return Screen().State(); }
void RestoreConsoleState(const ScreenModel::WritingState& state) { Screen().Restore(state); }
Cell ReadCell(int column, int row) { return Screen().At(column, row); }

uint16_t ReadCursorShape() { return Screen().CursorShape(); }
void SetCursorShape(uint16_t shape) { Screen().SetCursorShape(shape); }

bool KeyPressed() { return ThePc().KeyPressed(); }
uint8_t ReadKey() { return ThePc().ReadKey(); }
void Sound(uint16_t hertz) { ThePc().Sound(hertz); }
void NoSound() { ThePc().NoSound(); }
void Delay(uint16_t milliseconds) { ThePc().Delay(milliseconds); }
TimeReading GetTime() { return ThePc().GetTime(); }
uint32_t Ticks() { return ThePc().Ticks(); }

uint8_t InPort(uint16_t port) { return ThePc().InPort(port); }
void OutPort(uint16_t port, uint8_t value) { ThePc().OutPort(port, value); }
void DisableInterrupts() { ThePc().DisableInterrupts(); }
void EnableInterrupts() { ThePc().EnableInterrupts(); }
InterruptHandler GetInterruptVector(uint8_t vector) { return ThePc().GetInterruptVector(vector); }
void SetInterruptVector(uint8_t vector, InterruptHandler handler) {
  ThePc().SetInterruptVector(vector, handler);
}
uint16_t InitSerialPort(uint8_t port, uint8_t setup) { return ThePc().InitSerialPort(port, setup); }
LineView Line() { return ThePc().Line(); }
// Takes a reading of its own; fields that must agree with `up` should come from a single Line()
// call.
bool LineUp() { return ThePc().Line().up; }
void SendAtOnce(const uint8_t* bytes, size_t size) { ThePc().SendAtOnce(bytes, size); }
void BoundaryFound() { ThePc().BoundaryFound(); }
void LookForTheBoundaryAtOnce() { ThePc().LookForTheBoundaryAtOnce(); }
void HoldLine(uint16_t milliseconds) { ThePc().HoldLine(milliseconds); }
bool AwaitLine(uint16_t milliseconds) { return ThePc().AwaitLine(milliseconds); }
bool AwaitLineDrained() { return ThePc().AwaitLineDrained(); }

void SetEvents(PcEvents* events) { ThePc().SetEvents(events); }
void NoteAfterScreen(std::string line) { ThePc().NoteAfterScreen(std::move(line)); }
bool Tracing() { return ThePc().Tracing(); }
void Trace(std::string_view text) { ThePc().Trace(text); }
std::string PortName() { return ThePc().PortName(); }
void ShowInTitle(TitleWord word, bool shown) { ThePc().ShowInTitle(word, shown); }
std::string OthersOnThePort() { return ThePc().OthersOnThePort(); }
void SetLastWords(const uint8_t* frame, size_t frame_size, const uint8_t* landing,
                  size_t landing_size) {
  // The bytes are copied into static storage, so the caller's arrays may go afterwards.
  last_words::SetWords(frame, frame_size, landing, landing_size);
}
// Only the pointer is kept, unlike the words above, so the text must stay valid until the program
// ends.
void SetLastWordsNote(const char* line) { last_words::SetNote(line); }

}  // namespace platform
