#include "platform/pc/type_ahead.h"

namespace platform {

namespace {
constexpr uint8_t kEscCode = 27;
constexpr uint8_t kCtrlCCode = 3;

bool NeverDropped(PcKey key) {
  return !key.extended() && (key.character == kEscCode || key.character == kCtrlCCode);
}
}  // namespace

bool TypeAhead::Push(PcKey key) {
  // Ctrl-C is the next key read, as a terminal's interrupt character
  // flushes its input: an abort must not wait for the keys typed before
  // it. The scan code of an extended key whose 0 was read still comes
  // first, so that no read is left half done.
  if (!key.extended() && key.character == kCtrlCCode) {
    first_ = 0;
    count_ = 0;
  }
  if (count_ < kCapacity) {
    keys_[(first_ + count_) % kCapacity] = key;
    ++count_;
    return true;
  }
  if (!NeverDropped(key)) return false;
  keys_[(first_ + count_ - 1) % kCapacity] = key;
  return true;
}

uint8_t TypeAhead::Read() {
  if (scan_left_) {
    const uint8_t scan = *scan_left_;
    scan_left_.reset();
    return scan;
  }
  if (count_ == 0) return 0;
  const PcKey key = keys_[first_];
  first_ = (first_ + 1) % kCapacity;
  --count_;
  if (key.extended()) scan_left_ = key.scan;
  return key.character;
}

}  // namespace platform
