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

#include "platform/pc/pc.h"

namespace platform {

// XTWINOPS 22;2 and 23;2: save and restore the window title on the stack.
inline constexpr std::string_view kPushTitle = "\x1b[22;2t";
inline constexpr std::string_view kPopTitle = "\x1b[23;2t";

// The most characters of the port's name that the title shows.
inline constexpr size_t kLongestTitlePort = 60;

// "TX LOST SKELDAVO PORT", each of the first two words only while it holds:
// first, so that a status line that keeps only the start of a title (tmux
// keeps 21 characters) still shows them. The port as given, with every control character (C0, DEL, C1) and every byte that
// is not a character of `charset` left out, cut to kLongestTitlePort
// characters: it must not end the OSC string or change the terminal.
std::string WindowTitle(std::string_view port, bool transmitting, bool line_lost, bool utf8);

// OSC 2 ; title ST.
std::string TitleBytes(std::string_view title);

// The title on a terminal that is taken and given back: the title found is
// pushed before the first change, the title is sent only when it changes,
// and the title found is popped when the terminal is given back. Nothing at
// all when the terminal is not one to set it on.
class TitleKeeper {
 public:
  TitleKeeper(bool wanted, std::string port, bool utf8)
      : wanted_(wanted), port_(std::move(port)), utf8_(utf8) {}

  // What the system told the title to show.
  void Show(TitleWord word, bool shown) {
    (word == TitleWord::kTransmitting ? now_.transmitting : now_.line_lost) = shown;
  }

  // The bytes that bring the title to what it was told to show.
  std::string Update();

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
    bool transmitting = false;
    bool line_lost = false;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  bool pushed_ = false;  // the title found is on the terminal's stack
  Shown now_;
  std::optional<Shown> shown_;
};

}  // namespace platform
