// The menus of the message area (the CTCSS and satellite menus, the shift
// entry): one routine over a table of each menu's box and its choices, each
// a key and the action it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "texts/text.h"

namespace commands {

struct MenuChoice {
  uint8_t key;       // as the menu reads it (console/keys.h)
  void (*choose)();  // run with the key in Key
};

// How a menu reads its key, and when its box goes.
enum class MenuKeys : uint8_t {
  // One key through GetKey, with the cursor parked at 1,1; any key that is no
  // choice, Esc too, chooses nothing. The box is blanked after the choice has
  // run, in the colours the choice left.
  kOneKey,
  // Raw keys, upper-cased, until one is a choice or Esc: Ctrl-C is an
  // ordinary key here, and an extended key's scan code arrives as a key of
  // its own. The box is blanked before the choice runs.
  kRawUntilChosen,
};

struct Menu {
  int column = 0;
  int top_row = 0;
  std::span<const texts::Text> box;  // one line a row, from top_row
  uint8_t blanking = 0;              // columns blanked from `column` on each row of the box
  std::optional<uint8_t> box_colour = std::nullopt;      // none: drawn in the colour already set
  std::optional<uint8_t> key_background = std::nullopt;  // set for the keys; none: left as it is
  MenuKeys keys = MenuKeys::kOneKey;
  std::span<const MenuChoice> choices;
};

// Draws the box, then writes in blue while it reads the key and runs the
// action that the key chooses, if any; the box is blanked in the current
// colours.
void RunMenu(const Menu& menu);

}  // namespace commands
