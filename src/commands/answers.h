// What the radio's answers show it has read.
//
// Where the line cannot show what has left it (a pseudo-terminal: a network
// serial bridge, a simulator), an answer to a poll is the only sign that the
// radio has read what was written before that poll. A late answer to an
// earlier poll is no such sign: a radio answers a poll within 400 ms of its
// last byte, once, with one byte, so the polls written in the 500 ms before
// the first poll after a frame may account for as many bytes that come
// after it; one more byte than that answers a poll written after the frame.
#pragma once

#include <cstdint>

namespace commands {

// How long after a poll's last byte a radio answers at the latest, and the
// margin for the wire and an adapter's own latency.
inline constexpr uint32_t kAnswerWithinMs = 400;
inline constexpr uint32_t kAnswerMarginMs = 100;
// How long after a poll its answer may still come.
inline constexpr uint32_t kStillAnsweredMs = kAnswerWithinMs + kAnswerMarginMs;
// How often a wait for answers looks.
inline constexpr uint16_t kLookMs = 10;

// A poll was handed to the line whole at `at` (Ticks), its last byte at
// `end` in the line's stream.
void PollWritten(uint64_t end, uint32_t at);
// The search for the frame boundary wrote polls at `at` that may bring up
// to `answers` bytes (they await no sign: the search counts its own).
void SearchPollsWritten(uint32_t at, uint32_t answers);
// A byte of a poll's reply that arrived at `at`.
void AnswerByte(uint32_t at);
// Something was handed to the line whole, ending at `end`, and waits for a
// sign that the radio read it.
void AwaitSign(uint64_t end);
// The radio has shown it read the stream up to `end` (the boundary search's
// answers do).
void ShownRead(uint64_t end);
// How far the radio's answers show it has read (0: nothing shown).
uint64_t AnsweredThrough();
// Whether the radio has answered a poll since the line was last found up
// (at start, or back after a loss).
bool AnsweredSinceUp();
// Whether a poll was handed to the line (by the idle loop or the search)
// less than `milliseconds` before `now`.
bool PollWrittenWithin(uint32_t milliseconds, uint32_t now);

// The line was found up (at start, or back): what was shown before stands,
// the count of answers starts again.
void LineFoundUp();
// The line was lost: answers still due are no sign of anything.
void AnswersLost();
void ResetAnswers();

}  // namespace commands
