/*
 * Folds the keyboard's one- and two-byte keys into single codes and handles Ctrl-C centrally, by
 * an exception that unwinds out of whichever caller is waiting for a key. HideCursor and
 * ShowCursor share one saved shape, so they are to be called in pairs.
 */
#include "console/keyboard.h"

#include "console/keys.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"

namespace console {

uint16_t SavedCursorShape = 0;

namespace {
constexpr uint16_t kBeepHertz = 220;
constexpr uint16_t kBeepMs = 200;
constexpr uint16_t kInvisibleCursor = platform::kCursorHiddenBit;
constexpr int kMessageRow = platform::kScreenRows;
const texts::Text kUserAbortMessage = "Program terminated by user.";
}  // namespace

uint8_t GetKey() {
  uint8_t key = platform::ReadKey();
  // A zero byte with another waiting announces a scan code: 0 then 59 gives 187, F1. A scan code
  // of 3 becomes 131, so it can't pass for Ctrl-C below.
  if (key == 0 && platform::KeyPressed()) {
    key = ExtendedKey(platform::ReadKey());
  }
  if (key == kKeyCtrlC) Abort(kUserAbortMessage);
  return key;
}

void Beep() {
  platform::Sound(kBeepHertz);
  platform::Delay(kBeepMs);
  platform::NoSound();
}

void Abort(const texts::Text& message) {
  throw platform::EndOfRun{platform::EndReason::kAbort, 0, message.str()};
}

void WriteAbortMessage(const texts::Text& message) {
  platform::Window(1, 1, platform::kScreenColumns, platform::kScreenRows);
  platform::TextColor(platform::kWhite);
  platform::TextBackground(platform::kBlack);
  // Dims the white just set, so it has to follow TextColor.
  platform::LowVideo();
  platform::GotoXY(1, kMessageRow);
  platform::Write(message.view());
  platform::ClrEol();
}

void HideCursor() {
  SavedCursorShape = platform::ReadCursorShape();
  platform::SetCursorShape(kInvisibleCursor);
}

void ShowCursor() { platform::SetCursorShape(SavedCursorShape); }

}  // namespace console
