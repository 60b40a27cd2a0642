// The keyboard's type-ahead, as the PC's keyboard buffer held it: at most
// 15 keys, an extended key counting as one. A key typed beyond that is
// dropped (the PC answered it with a beep), except Esc and Ctrl-C, which
// take the place of the last key so that the operator can always end or
// abort however much is waiting. Ctrl-C also empties the keys waiting
// before it, so that it is read next; Esc keeps its place (it may be meant
// for an entry typed ahead of it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/pc/key_decoder.h"

namespace platform {

class TypeAhead {
 public:
  static constexpr size_t kCapacity = 15;

  // Takes a typed key; false when it was dropped because the buffer is full.
  bool Push(PcKey key);
  // The keyboard service's key-waiting test: a key, or the scan code of an
  // extended key whose 0 has been read.
  bool KeyWaiting() const { return count_ > 0 || scan_left_.has_value(); }
  // The keyboard service's raw read, when a key is waiting: a character
  // code, or 0 and then, on the next read, the scan code.
  uint8_t Read();
  // Keys held (a scan code left to read is no longer in the buffer).
  size_t Keys() const { return count_; }

 private:
  std::array<PcKey, kCapacity> keys_{};
  size_t first_ = 0;
  size_t count_ = 0;
  std::optional<uint8_t> scan_left_;
};

}  // namespace platform
