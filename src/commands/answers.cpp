#include "commands/answers.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/pc/pc_services.h"

namespace commands {

namespace {

// The first poll written after something that awaits a sign, and the bytes
// that have come since it was written.
struct Sign {
  uint64_t covers;     // where that poll ends in the line's stream
  uint32_t from;       // when it was written
  uint32_t allowance;  // bytes that polls written before it may still bring
  uint32_t count;
};

std::optional<Sign> sign;
uint64_t awaiting = 0;  // the end of the latest thing that awaits a sign
uint64_t answered_through = 0;
bool answered_since_up = false;
uint32_t up_since = 0;

// When the last few writes of polls went out, and how many answers each may
// bring: a handful fit in the time a poll may still be answered, so eight
// are plenty.
struct PollWrite {
  uint32_t at;
  uint32_t answers;
};
std::array<PollWrite, 8> poll_writes{};
size_t writes = 0;

// The answers that the polls written before `at` may still bring after it.
uint32_t StillDue(uint32_t at) {
  uint32_t due = 0;
  for (size_t i = 0; i < std::min(writes, poll_writes.size()); ++i) {
    if (at - poll_writes[i].at < kStillAnsweredMs) due += poll_writes[i].answers;
  }
  return due;
}

void Record(uint32_t at, uint32_t answers) { poll_writes[writes++ % poll_writes.size()] = {at, answers}; }

}  // namespace

void PollWritten(uint64_t end, uint32_t at) {
  const uint32_t allowance = StillDue(at);
  Record(at, 1);
  if (!sign && awaiting > answered_through && end > awaiting) sign = Sign{end, at, allowance, 0};
}

void SearchPollsWritten(uint32_t at, uint32_t answers) { Record(at, answers); }

void AnswerByte(uint32_t at) {
  if (platform::NotBefore(at, up_since)) answered_since_up = true;
  if (!sign || !platform::NotBefore(at, sign->from)) return;  // came before the poll
  if (++sign->count > sign->allowance) ShownRead(sign->covers);
}

void AwaitSign(uint64_t end) { awaiting = std::max(awaiting, end); }

void ShownRead(uint64_t end) {
  answered_through = std::max(answered_through, end);
  if (sign && sign->covers <= end) sign.reset();
}

uint64_t AnsweredThrough() { return answered_through; }

bool AnsweredSinceUp() { return answered_since_up; }

bool PollWrittenWithin(uint32_t milliseconds, uint32_t now) {
  return writes > 0 && now - poll_writes[(writes - 1) % poll_writes.size()].at < milliseconds;
}

void LineFoundUp() {
  answered_since_up = false;
  up_since = platform::Ticks();
  sign.reset();
}

void AnswersLost() { sign.reset(); }

void ResetAnswers() {
  sign.reset();
  awaiting = 0;
  answered_through = 0;
  writes = 0;
  LineFoundUp();
}

}  // namespace commands
