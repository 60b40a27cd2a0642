// The field editor under arbitrary key scripts, for the frequency field
// (width 9) and the mode field (width 3): the text never grows past the
// width, and the screen is written only inside the field and the one column
// after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/field_editor.h"
#include "console/keys.h"
#include "texts/text.h"
#include "fake/fake_pc.h"
#include "platform/pc/pc.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr uint8_t kFiller = '#';

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool frequency = (data[0] & 1) == 0;
  const int16_t column = frequency ? 3 : 15;
  const int16_t row = 10;
  const int16_t width = frequency ? 9 : 3;
  const texts::CharSet allowed =
      frequency ? texts::CharSetOf({'.'}, {{'0', '9'}})
                : texts::CharSetOf({'B', 'C', 'F', 'L', 'M', 'N', 'S', 'U', 'W', 'b', 'c', 'f',
                                      'l', 'm', 'n', 's', 'u', 'w'});
  const texts::CharSet terminators = texts::CharSetOf({console::kKeyEnter, console::kKeyEsc});

  fake::FakePc pc;
  for (int r = 1; r <= platform::kScreenRows; ++r) {
    pc.Screen().GotoXY(1, r);
    for (int c = 1; c < platform::kScreenColumns; ++c) pc.Screen().WriteChar(kFiller);
  }
  for (size_t i = 1; i < size; ++i) {
    // Ctrl-C ends the program through the abort path, which has tests of
    // its own; here it mostly stands for another control key.
    pc.Press(data[i] == console::kKeyCtrlC ? console::kKeyCtrlY : data[i]);
  }
  pc.Press(console::kKeyEnter);

  uint8_t last_key = 0;
  const texts::Text start = frequency ? texts::Text("145.00000") : texts::Text("FMW");
  texts::Text result;
  try {
    result = console::EditField(column, row, width, start, allowed, terminators, last_key);
  } catch (const platform::EndOfRun&) {
    // The script ran out inside a key of two codes, or a raw 0 then 3 read
    // as Ctrl-C: the abort path.
    return 0;
  }
  Check(result.size() <= static_cast<size_t>(width));
  Check(last_key == console::kKeyEnter || last_key == console::kKeyEsc);
  for (int r = 1; r <= platform::kScreenRows; ++r) {
    for (int c = 1; c < platform::kScreenColumns; ++c) {
      const bool in_field = r == row && c >= column && c <= column + width;
      if (!in_field) Check(pc.Screen().At(c, r).character == kFiller);
    }
  }
  for (int c = column + static_cast<int>(result.size()); c < column + width; ++c) {
    Check(pc.Screen().At(c, row).character == ' ');
  }
  return 0;
}
