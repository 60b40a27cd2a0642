#include "platform/linux/terminal_keyboard.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/linux/job_control.h"

namespace platform {

namespace {

// Ctrl-L: repaints the terminal and is no key for the system.
constexpr uint8_t kRepaintKey = 12;

constexpr size_t kReadChunk = 4096;

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, const TerminalKeys& keys, bool utf8, const termios& found,
                                   Clock::duration escape_delay, std::function<void()> repaint)
    : fd_(fd),
      decoder_(keys, utf8),
      keys_(decoder_),
      suspend_key_(SuspendKey(found)),
      escape_delay_(escape_delay),
      repaint_(std::move(repaint)) {}

std::optional<PcKey> TerminalKeyboard::SuspendKey(const termios& found) {
  const cc_t suspend = found.c_cc[VSUSP];
  if (suspend == _POSIX_VDISABLE) return std::nullopt;
  constexpr cc_t kDelete = 0x7F;  // decoded as Backspace
  constexpr uint8_t kBackspace = 8;
  return PcKey{suspend == kDelete ? kBackspace : static_cast<uint8_t>(suspend), 0};
}

std::optional<TerminalKeyboard::Clock::time_point> TerminalKeyboard::SettleAt() const {
  if (!keys_.Unsettled()) return std::nullopt;
  return last_input_ + escape_delay_;
}

TerminalKeyboard::Outcome TerminalKeyboard::TakeInput() {
  char buffer[kReadChunk];
  const ssize_t count = read(fd_, buffer, sizeof buffer);
  if (count > 0) {
    last_input_ = Clock::now();
    keys_.Add(std::string_view(buffer, static_cast<size_t>(count)),
              [this](PcKey key) { TakeKey(key); });
    // Once the bytes of this read are decoded.
    if (!suspend_asked_) return Outcome::kNone;
    suspend_asked_ = false;
    return Outcome::kSuspend;
  }
  if (count == 0) {
    open_ = false;
    return Outcome::kEnded;
  }
  if (const int reason = errno; reason == EINTR || reason == EAGAIN) {
    return Outcome::kNone;
  } else if (reason == EIO && JobControl::ReadRefusedInBackground()) {
    return Outcome::kReadInBackground;
  }
  open_ = false;  // EIO in the foreground: the terminal is gone
  return Outcome::kGone;
}

void TerminalKeyboard::SettleExpired() {
  if (keys_.Unsettled() && Clock::now() - last_input_ >= escape_delay_) {
    keys_.Settle([this](PcKey key) { TakeKey(key); });
  }
}

bool TerminalKeyboard::TakeOverflow() { return std::exchange(overflow_, false); }

// Ctrl-L and the suspend key are the terminal's business; every other key
// goes to the type-ahead, and one that does not fit rings the bell.
void TerminalKeyboard::TakeKey(PcKey key) {
  if (!key.extended() && key.character == kRepaintKey) {
    repaint_();
    return;
  }
  if (suspend_key_ && key == *suspend_key_) {
    suspend_asked_ = true;
    return;
  }
  if (!type_ahead_.Push(key)) overflow_ = true;
}

}  // namespace platform
