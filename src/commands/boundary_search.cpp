#include "commands/boundary_search.h"

#include <optional>
#include <string>

#include "cat/alignment.h"
#include "commands/answers.h"
#include "commands/radio_told.h"
#include "platform/pc/pc_services.h"
#include "serial/com1.h"

namespace commands {

namespace {

using platform::Before;
using platform::NotBefore;

// One write of the search and when its answers are due at the latest: the
// answer to its last poll within 400 ms of that poll's last byte leaving the
// wire, after whatever was written before it.
struct Step {
  serial::Handed handed;
  uint32_t written_at;
  uint32_t answers_by;
};

// `most`: the answers it may bring.
Step Write(const texts::Text& bytes, size_t most) {
  // An answer may come before the write is seen to end.
  const uint32_t writing = platform::Ticks();
  const serial::Handed handed = serial::SendAtOnce(bytes);
  if (handed.whole) SearchPollsWritten(writing, static_cast<uint32_t>(most));
  const uint32_t now = platform::Ticks();
  const uint32_t wire_idle = platform::Line().wire_idle_at;
  const uint32_t from = NotBefore(wire_idle, now) ? wire_idle : now;
  return {handed, writing, from + kStillAnsweredMs};
}

// The bytes that came after the step's write, waiting until `most` have or
// the step's answers are all due; none when `deadline` or the line's loss
// cut the wait short, which leaves the count no sign of anything.
std::optional<size_t> CountAnswers(const Step& step, size_t most, uint32_t deadline) {
  size_t count = 0;
  for (;;) {
    while (serial::ByteReady()) {
      const uint32_t at = serial::NextByteArrival();
      serial::ReadByte();
      if (!NotBefore(at, step.written_at)) continue;  // an answer to nothing of ours
      ++count;
      AnswerByte(at);
    }
    if (!platform::LineUp()) return std::nullopt;
    if (count >= most || !Before(step.answers_by)) return count;
    if (!Before(deadline)) return std::nullopt;
    platform::HoldLine(kLookMs);
  }
}

void EmptyTheRing() {
  while (serial::ByteReady()) serial::ReadByte();
}

bool NotFound(const std::string& why) {
  platform::Trace("the radio's frame boundary not found (" + why +
                  "): only frames whose parameter bytes are 00h are sent until it is, and it is "
                  "looked for again in a few seconds");
  return false;
}

bool Found(const Step& last, const std::string& how) {
  // Lost meanwhile: whatever the answers said, the radio may hold part of a
  // frame again.
  if (!platform::LineUp()) return NotFound("the line was lost");
  platform::BoundaryFound();
  ShownRead(last.handed.end);
  platform::Trace("the radio's frame boundary found: " + how);
  BoundaryBack();
  return true;
}

}  // namespace

bool LookForTheBoundary(uint32_t deadline) {
  if (!platform::LineUp()) return false;
  if (platform::Line().boundary_known) return true;
  if (!Before(deadline)) return false;
  // An answer still due to an earlier poll would count as the probe's.
  while (PollWrittenWithin(kStillAnsweredMs, platform::Ticks()) && platform::LineUp() &&
         Before(deadline)) {
    platform::HoldLine(kLookMs);
  }
  if (!platform::LineUp() || !Before(deadline)) return NotFound("no time was left");
  EmptyTheRing();
  const Step probe = Write(cat::BoundaryProbe(), cat::kMostProbeAnswers);
  if (!probe.handed.whole) return NotFound("the line was lost");
  const std::optional<size_t> answers = CountAnswers(probe, cat::kMostProbeAnswers, deadline);
  if (!answers) return NotFound("the probe's answers were cut short");
  const std::optional<size_t> held = cat::HeldBeforeProbe(*answers);
  if (!held) return NotFound("the probe's polls got " + std::to_string(*answers) + " answers");

  const size_t most = *held == 0 ? cat::kMostCheckAnswers : 2;
  const Step check = Write(cat::BoundaryCheck(*held), most);
  const std::optional<size_t> checked = CountAnswers(check, most, deadline);
  if (!checked) return NotFound("the check's answers were cut short");
  const std::string held_words = "the radio held " + std::to_string(*held) + " bytes of a frame";
  switch (cat::CheckResult(*held, *checked)) {
    case cat::CheckOutcome::kAligned:
      return Found(check, held_words);
    case cat::CheckOutcome::kNotFound:
      return NotFound(held_words + " by the probe's " + std::to_string(*answers) +
                      " answers, and the check got " + std::to_string(*checked));
    case cat::CheckOutcome::kDroppedParts:
      break;
  }
  const Step confirm = Write(cat::BoundaryConfirm(), 1);
  if (CountAnswers(confirm, 1, deadline) != std::optional<size_t>(1)) {
    return NotFound(held_words + ", dropped while waiting, and the confirming poll got no answer");
  }
  return Found(confirm, held_words + ", and drops a part frame after a pause");
}

}  // namespace commands
