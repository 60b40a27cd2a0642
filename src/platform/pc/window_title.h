// The terminal window's title: which program runs on which port, and what a
// window in the background must still tell, a keyed transmitter and a lost
// line. Set by OSC 2 on terminals that keep a title stack (xterm and its
// kin) or a pane title (tmux): the title found is pushed first and popped
// whenever the terminal is given back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/pc/screen_model.h"

namespace platform {

// XTWINOPS 22;2 and 23;2: save and restore the window title on the stack.
inline constexpr std::string_view kPushTitle = "\x1b[22;2t";
inline constexpr std::string_view kPopTitle = "\x1b[23;2t";

// The most characters of the port's name that the title shows.
inline constexpr size_t kLongestTitlePort = 60;

// "SKELDAVO PORT", then " TX" and " LOST" while they hold. The port as
// given, with every control character (C0, DEL, C1) and every byte that
// is not a character of `charset` left out, cut to kLongestTitlePort
// characters: it must not end the OSC string or change the terminal.
std::string WindowTitle(std::string_view port, bool transmitting, bool line_lost, bool utf8);

// OSC 2 ; title ST.
std::string TitleBytes(std::string_view title);

// Whether the PTT cell (row 6, columns 10 to 13) reads " TX ", as the system
// writes it while the transmitter is keyed.
bool PttCellShowsTx(const ScreenModel& screen);

// The title on a terminal that is taken and given back: the title found is
// pushed before the first change, the title is sent only when it changes,
// and the title found is popped when the terminal is given back. Nothing at
// all when the terminal is not one to set it on.
class TitleKeeper {
 public:
  TitleKeeper(bool wanted, std::string port, bool utf8)
      : wanted_(wanted), port_(std::move(port)), utf8_(utf8) {}

  // The bytes that bring the title to what `screen` and the line show.
  std::string Update(const ScreenModel& screen, bool line_lost);

  // The bytes that put the title found back; the next Update pushes it anew.
  std::string Back();

 private:
  const bool wanted_;
  const std::string port_;
  const bool utf8_;
  // What the title last said; the port never changes, so these two are all
  // that tell one title from another, and a flush that changes neither
  // builds no title.
  struct Shown {
    bool transmitting;
    bool line_lost;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  bool pushed_ = false;  // the title found is on the terminal's stack
  std::optional<Shown> shown_;
};

}  // namespace platform
