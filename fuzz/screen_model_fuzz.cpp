// The screen model under arbitrary console operations: the cursor always
// stays on the screen and every cell keeps a valid attribute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/pc/screen_model.h"

namespace {

// Aborting on failure is how a broken rule reaches the fuzzer, which saves the input that caused
// the crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ScreenModel screen;
  size_t i = 0;
  // Gives 0 once the input has run out, so an operation cut off half way still gets all its
  // arguments and nothing is read past the end.
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    switch (next() % 11) {
      case 0: {
        // The signed cast gives -128 to 127, so negative and far-off positions are tried too. The
        // column is read in a statement of its own because the order in which arguments are
        // evaluated is unspecified.
        const int column = static_cast<int8_t>(next());
        screen.GotoXY(column, static_cast<int8_t>(next()));
        break;
      }
      case 1: {
        const size_t length = next() % 100;
        for (size_t k = 0; k < length && i < size; ++k) screen.WriteChar(next());
        break;
      }
      case 2:
        screen.SetTextColour(next());
        break;
      case 3:
        screen.SetBackground(next());
        break;
      case 4:
        screen.LowVideo();
        break;
      case 5:
        screen.ClearScreen();
        break;
      case 6:
        screen.ClearToEndOfLine();
        break;
      case 7: {
        // Ranges start at 0, although columns and rows count from 1, and right may be less than
        // left, so impossible windows are asked for as well.
        const int left = next() % 90, top = next() % 30, right = next() % 90;
        screen.SetWindow(left, top, right, next() % 30);
        break;
      }
      case 8:
        screen.WriteLine();
        break;
      case 9:
        screen.SetCursorShape(static_cast<uint16_t>(next() << 8 | next()));
        break;
      default:
        screen.WriteChar(next());
        break;
    }
    // Checked after each operation, so that an abort points at the one that moved the cursor off
    // the screen.
    Check(screen.CursorColumn() >= 1 && screen.CursorColumn() <= platform::kScreenColumns);
    Check(screen.CursorRow() >= 1 && screen.CursorRow() <= platform::kScreenRows);
  }
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      const platform::Cell& cell = screen.At(column, row);
      Check(cell.foreground <= platform::kDefaultForeground);
      Check(cell.background <= platform::kDefaultBackground);
    }
  }
  return 0;
}
