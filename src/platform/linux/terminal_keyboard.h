// The keyboard on a terminal: bytes from standard input, read whenever the
// program waits, decoded into the PC's raw-read codes and held in a
// type-ahead of the PC keyboard's size.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/pc/key_decoder.h"
#include "platform/pc/type_ahead.h"

namespace platform {

class TerminalKeyboard {
 public:
  using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

  // What a read of the keyboard asks of the terminal, beside the keys it gave.
  enum class Outcome {
    kNone,
    kSuspend,           // the suspend key came: stop as SIGTSTP does
    kEnded,             // the input has ended
    kGone,              // the terminal is gone
    kReadInBackground,  // refused to a background job: stop as SIGTTIN does
  };

  // Reads `fd`, whose settings as found were `found`. A key not yet
  // complete is settled after `escape_delay` with no byte after it.
  // `repaint` is called for Ctrl-L, as it is decoded.
  TerminalKeyboard(int fd, const TerminalKeys& keys, bool utf8, const termios& found,
                   Clock::duration escape_delay, std::function<void()> repaint);

  // Whether there is still input to read.
  bool Open() const { return open_; }
  int Descriptor() const { return fd_; }

  bool KeyWaiting() const { return type_ahead_.KeyWaiting(); }
  uint8_t Read() { return type_ahead_.Read(); }

  // When a key not yet complete is settled; none while there is none.
  std::optional<Clock::time_point> SettleAt() const;

  // Reads what standard input has and decodes it.
  Outcome TakeInput();

  // A key not yet complete with no byte after it for the escape delay is
  // settled: a lone Esc is the Esc key.
  void SettleExpired();

  // Whether a key did not fit the type-ahead since the last call.
  bool TakeOverflow();

 private:
  // The key that the settings as found name for suspending (c_cc[VSUSP],
  // usually Ctrl-Z) as the key decoder gives it; none when it is disabled.
  static std::optional<PcKey> SuspendKey(const termios& found);

  void TakeKey(PcKey key);

  const int fd_;
  KeyDecoder decoder_;
  KeyStream keys_;
  TypeAhead type_ahead_;
  const std::optional<PcKey> suspend_key_;
  const Clock::duration escape_delay_;
  const std::function<void()> repaint_;
  bool suspend_asked_ = false;  // the suspend key came in this read
  bool overflow_ = false;       // a key did not fit the type-ahead
  bool open_ = true;
  Clock::time_point last_input_;  // when the last bytes from the keyboard came
};

}  // namespace platform
