// The PC's speaker: a real tone on the Linux console, elsewhere the
// terminal's bell once for each tone.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class Speaker {
 public:
  // `bell` rings the terminal's bell where there is no console.
  Speaker(int console_fd, std::function<void()> bell);
  ~Speaker() { Off(); }
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  void On(uint16_t hertz);
  void Off();

 private:
  const int console_fd_;
  const std::function<void()> bell_;
  bool console_ = false;  // the console takes tones
  bool on_ = false;
};

}  // namespace platform
