/*
 * Keeps the state the cell shows and a count of unanswered polls, both shared by everything here.
 * ShowLine sets the state when the line goes or returns, NotePoll moves it between the "1" and NO
 * ANSWER, and both go through Draw, which records the state together with drawing it.
 */
#include "commands/comm_port.h"

#include <string>

#include "platform/pc/pc_services.h"
#include "platform/pc/screen_model.h"
#include "screen/screen.h"
#include "texts/text.h"

namespace commands {

namespace {

// The three texts are equally wide, 11 characters, so each one wholly covers the one before it.
const texts::Text kCommPortUp = "     1     ";
const texts::Text kCommPortLost = "   LOST    ";
const texts::Text kCommPortNoAnswer = " NO ANSWER ";

enum class Shown { kUp, kLost, kNoAnswer };

Shown shown = Shown::kUp;
int unanswered = 0;  // polls in a row with no byte back, the line up

// Drawn aside: whatever the system was writing goes on in its own place
// and colours. The title shows LOST with the cell.
void Draw(Shown what) {
  shown = what;
  platform::ShowInTitle(platform::TitleWord::kLineLost, what == Shown::kLost);
  const platform::DrawnAside aside;
  platform::TextBackground(platform::kLightGrey);
  platform::TextColor(what == Shown::kUp ? platform::kBlue : platform::kRed);
  platform::GotoXY(screen::kCommPortCell.column, screen::kCommPortCell.row);
  const texts::Text& text = what == Shown::kUp     ? kCommPortUp
                            : what == Shown::kLost ? kCommPortLost
                                                   : kCommPortNoAnswer;
  platform::Write(text.view());
}

}  // namespace

// Sets the state without drawing the cell.
void ResetCommPort() {
  shown = Shown::kUp;
  platform::ShowInTitle(platform::TitleWord::kLineLost, false);
  unanswered = 0;
}

void ShowLine(bool up) {
  unanswered = 0;
  Draw(up ? Shown::kUp : Shown::kLost);
}

void NotePoll(bool line_up, bool answered) {
  // Once LOST is shown, poll outcomes cannot change the cell; it takes ShowLine(true) to leave
  // that state.
  if (!line_up || shown == Shown::kLost) {
    unanswered = 0;
    return;
  }
  if (answered) {
    unanswered = 0;
    if (shown == Shown::kNoAnswer) {
      Draw(Shown::kUp);
      platform::Trace("COMM PORT: 1, the radio answers again");
    }
    return;
  }
  // The count stops at the limit, 6. The sixth silent poll draws and traces NO ANSWER; the seventh
  // finds it shown already and does neither.
  if (unanswered < kPollsUntilNoAnswer) ++unanswered;
  if (unanswered == kPollsUntilNoAnswer && shown == Shown::kUp) {
    Draw(Shown::kNoAnswer);
    platform::Trace("COMM PORT: NO ANSWER, " + std::to_string(kPollsUntilNoAnswer) +
                    " polls in a row got no byte back");
  }
}

}  // namespace commands
