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

}  // namespace

void SetWords(const uint8_t* new_frame, size_t new_frame_size, const uint8_t* new_landing,
              size_t new_landing_size) {
  if (new_frame_size > kFrameLength) new_frame_size = kFrameLength;
  if (new_landing_size > kLongestWords) new_landing_size = kLongestWords;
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
