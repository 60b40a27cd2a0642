#include "platform/pc/last_words.h"

#include <atomic>

namespace platform::last_words {

namespace {

// Lock-free atomics are safe to read in a signal handler.
std::atomic<size_t> frame_size{0};
std::atomic<size_t> landing_size{0};
std::atomic<const RadioLine*> the_line{nullptr};
std::atomic<const char*> note{nullptr};
uint8_t frame[kFrameLength];
uint8_t landing[kLongestWords];
static_assert(std::atomic<size_t>::is_always_lock_free);
static_assert(std::atomic<const RadioLine*>::is_always_lock_free);

// Whether `size` bytes at `words` are those `held` holds, `held_size` long.
bool Holds(const uint8_t* held, size_t held_size, const uint8_t* words, size_t size) {
  if (size != held_size) return false;
  for (size_t i = 0; i < size; ++i) {
    if (held[i] != words[i]) return false;
  }
  return true;
}

}  // namespace

void SetWords(const uint8_t* new_frame, size_t new_frame_size, const uint8_t* new_landing,
              size_t new_landing_size) {
  if (new_frame_size > kFrameLength) new_frame_size = kFrameLength;
  if (new_landing_size > kLongestWords) new_landing_size = kLongestWords;
  // The words are told again and again while they stand: rewriting them
  // would leave none, for a moment each time, to a fault that comes then.
  if (Holds(frame, frame_size.load(), new_frame, new_frame_size) &&
      Holds(landing, landing_size.load(), new_landing, new_landing_size)) {
    return;
  }
  frame_size.store(0);  // no half-written words are ever used
  for (size_t i = 0; i < new_frame_size; ++i) frame[i] = new_frame[i];
  for (size_t i = 0; i < new_landing_size; ++i) landing[i] = new_landing[i];
  landing_size.store(new_landing_size);
  frame_size.store(new_frame_size);
}

void SetLine(const RadioLine* line) { the_line.store(line); }

void SetNote(const char* line) { note.store(line); }

const char* Note() { return note.load(); }

LineState State() {
  const RadioLine* line = the_line.load();
  return line != nullptr ? line->State() : LineState::kUp;
}

size_t Compose(uint8_t* out) {
  const size_t size = frame_size.load();
  if (size == 0) return 0;
  const RadioLine* line = the_line.load();
  size_t count = 0;
  if (line != nullptr && !line->BoundaryKnown()) {
    const size_t landed = landing_size.load();
    for (; count < landed; ++count) out[count] = landing[count];
    return count;
  }
  const size_t partial = line != nullptr ? line->BytesIntoFrame() : 0;
  if (partial != 0) {
    for (; count < kFrameLength - partial; ++count) out[count] = 0x00;
  }
  for (size_t i = 0; i < size; ++i) out[count++] = frame[i];
  return count;
}

}  // namespace platform::last_words
