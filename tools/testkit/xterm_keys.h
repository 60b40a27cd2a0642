// The bytes that xterm sends for the keys the tests and the bench press.
#pragma once

#include <string_view>

namespace testkit::xterm {

// Key presses as byte strings, ready to be written to a program's terminal. F1 to F4 are ESC O and
// a letter, while the later function keys are ESC [, a number and a tilde; the numbers have gaps,
// as between F5 and F6.
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kF2 = "\x1bOQ";
inline constexpr std::string_view kF3 = "\x1bOR";
inline constexpr std::string_view kF4 = "\x1bOS";
inline constexpr std::string_view kF5 = "\x1b[15~";
inline constexpr std::string_view kF6 = "\x1b[17~";
inline constexpr std::string_view kF7 = "\x1b[18~";
inline constexpr std::string_view kF8 = "\x1b[19~";
inline constexpr std::string_view kF9 = "\x1b[20~";
inline constexpr std::string_view kF10 = "\x1b[21~";
inline constexpr std::string_view kIns = "\x1b[2~";
inline constexpr std::string_view kDel = "\x1b[3~";
// Home, End and the arrows have their normal form here; in application cursor mode xterm sends ESC
// O instead of ESC [.
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kBackspace = "\x7f";
// A terminal with ISIG set and the usual interrupt character turns this byte into SIGINT; in raw
// mode the program reads it.
inline constexpr std::string_view kCtrlC = "\x03";

}  // namespace testkit::xterm
