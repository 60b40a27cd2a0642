/*
 * Runs a menu described by a table: draws its box, reads a key into the shared Key, looks the key
 * up among the choices and calls the matching action. The two ways of reading differ in whether
 * the box is blanked before or after that action.
 */
#include "commands/message_box.h"

#include "commands/settings.h"
#include "console/keyboard.h"
#include "console/keys.h"
#include "texts/text_helpers.h"
#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"

namespace commands {

namespace {

void DrawBox(const Menu& menu) {
  int row = menu.top_row;
  for (const texts::Text& line : menu.box) {
    platform::GotoXY(menu.column, row++);
    platform::Write(line.view());
  }
}

void BlankBox(const Menu& menu) {
  const texts::Text blanks = texts::Spaces(menu.blanking);
  const int end_row = menu.top_row + static_cast<int>(menu.box.size());
  for (int row = menu.top_row; row < end_row; ++row) {
    platform::GotoXY(menu.column, row);
    platform::Write(blanks.view());
  }
}

// Null when the key is none of the menu's choices; the pointer is into the menu's own table.
const MenuChoice* ChoiceOf(const Menu& menu, uint8_t key) {
  for (const MenuChoice& choice : menu.choices) {
    if (choice.key == key) return &choice;
  }
  return nullptr;
}

}  // namespace

void RunMenu(const Menu& menu) {
  if (menu.box_colour) platform::TextColor(*menu.box_colour);
  DrawBox(menu);
  platform::TextColor(platform::kBlue);
  if (menu.key_background) platform::TextBackground(*menu.key_background);

  if (menu.keys == MenuKeys::kOneKey) {
    platform::GotoXY(1, 1);
    // Stored before the action runs, since an action takes no argument and can learn its key only
    // from Key.
    Key = console::GetKey();
    if (const MenuChoice* choice = ChoiceOf(menu, Key)) choice->choose();
    BlankBox(menu);
    return;
  }
  for (;;) {
    Key = texts::UpCase(platform::ReadKey());
    const MenuChoice* choice = ChoiceOf(menu, Key);
    if (choice == nullptr && Key != console::kKeyEsc) continue;
    // Blanking after the action would wipe anything it had drawn on the box's rows.
    BlankBox(menu);
    if (choice != nullptr) choice->choose();
    return;
  }
}

}  // namespace commands
