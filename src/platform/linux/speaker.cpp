#include "platform/linux/speaker.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <utility>

namespace platform {

namespace {

// The PC's timer clock, which the speaker divides to make a tone.
constexpr long kSpeakerClockHz = 1193180;

}  // namespace

// A real tone needs the Linux console; elsewhere the request fails.
Speaker::Speaker(int console_fd, std::function<void()> bell)
    : console_fd_(console_fd), bell_(std::move(bell)), console_(ioctl(console_fd, KIOCSOUND, 0) == 0) {}

void Speaker::On(uint16_t hertz) {
  if (hertz == 0) return Off();
  if (console_) {
    ioctl(console_fd_, KIOCSOUND, static_cast<int>(kSpeakerClockHz / hertz));
  } else if (!on_) {
    bell_();
  }
  on_ = true;
}

void Speaker::Off() {
  if (on_ && console_) ioctl(console_fd_, KIOCSOUND, 0);
  on_ = false;
}

}  // namespace platform
