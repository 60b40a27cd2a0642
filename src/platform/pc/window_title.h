// The terminal window's title: which program runs on which port, and what a
// window in the background must still tell, a keyed transmitter and a lost
// line. Set by OSC 2 on terminals that keep a title stack (xterm and its
// kin) or a pane title (tmux): the title found is pushed first and popped
// whenever the terminal is given back.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace platform
