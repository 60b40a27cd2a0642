// What the operator-command tests share: a running program with the test as
// its radio, the frames it sent told apart from the status polls, and checks
// of what a cell shows in which colour.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"
#include "e2e/pc_terms.h"

namespace e2e {

// The number of terminal columns a UTF-8 text takes (one per code point).
inline int Columns(std::string_view utf8) {
  int count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

inline std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// `text` at `column`, `row`, every cell of it in `colour` on light grey.
inline bool Shows(const VtermTerminal& terminal, int column, int row, std::string_view text,
                  int colour) {
  const int width = Columns(text);
  if (terminal.RowText(row, column, width) != text) return false;
  for (int c = column; c < column + width; ++c) {
    const TerminalCell cell = terminal.Cell(c, row);
    if (cell.foreground != colour || cell.background != kLightGrey) return false;
  }
  return true;
}
inline bool Shows(const Session& session, int column, int row, std::string_view text, int colour) {
  return Shows(session.Terminal(), column, row, text, colour);
}

// The COMM PORT cell, columns 67 to 77 of row 14: the line lost, or up on
// port 1.
inline bool ShowsLost(const Session& s) { return s.RowText(14, 67, 11) == "   LOST    "; }
inline bool ShowsUp(const Session& s) { return s.RowText(14, 67, 11) == "     1     "; }

// How many of the frames sent so far are the one with `opcode`.
inline size_t CountFrames(const Session& session, uint8_t opcode) {
  size_t count = 0;
  for (const std::string& frame : session.RadioFrames()) count += frame == Frame(opcode) ? 1 : 0;
  return count;
}

// Stops reading the radio line just after a poll, between two frames; false
// when no poll came in time (the line is then still read).
inline bool StopReadingBetweenFrames(Session& session) {
  const size_t squelches = CountFrames(session, kOpReadSquelch);
  const bool between = session.WaitUntil(
      [&] {
        return CountFrames(session, kOpReadSquelch) > squelches &&
               session.RadioBytes().size() % 5 == 0;
      },
      "a poll", kLimit);
  if (between) session.StopReadingRadio();
  return between;
}

// A radio that answers every poll as a quiet band does (squelch closed,
// S 0): for the tests that compare screens across more than three passes,
// where a silent radio would turn the COMM PORT cell to NO ANSWER, and for
// those whose radio must be found again after a loss of the line.
inline void AnswerAsAQuietRadio(Session& session) {
  session.AnswerRadio(
      [](const std::string& frame) { return IsPoll(frame) ? std::string(1, '\0') : std::string(); });
}

// The radio has read the frame of `opcode` (its `nth`) whole, and three
// polls after it, answered by a radio that answers: on a pseudo-terminal,
// whose queue cannot show what has left it, only an answer to a poll
// written after a frame shows the program that the radio read it, once
// more bytes have come than the polls before may still bring (one, from the
// pass before), and the program takes that in by the next poll.
inline bool WaitForFrameShownRead(Session& session, uint8_t opcode, size_t nth = 1) {
  constexpr size_t kPollsAfter = 3;
  return session.WaitUntil(
      [&] {
        const std::vector<std::string> frames = session.RadioFrames();
        size_t seen = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
          seen += frames[i] == Frame(opcode) ? 1 : 0;
          if (seen < nth) continue;
          size_t polls = 0;
          for (size_t j = i + 1; j < frames.size(); ++j) polls += IsPoll(frames[j]) ? 1 : 0;
          return polls >= kPollsAfter;
        }
        return false;
      },
      "the frame " + Hex(Frame(opcode)) + " read, and three polls after it", kLimit);
}

// The line back after a loss, the program has found where the radio's
// frames start: it then writes CAT off, as the CAT cell shows OFF, and the
// radio reads it whole (the `cat_offs`-th CAT off that it has read on this
// line), and a pass of polls after it.
inline bool WaitForFramesFoundAgain(Session& session, size_t cat_offs = 1) {
  return WaitForFrameShownRead(session, testkit::kOpCatOff, cat_offs);
}

// The words of the window title that the program set last (OSC 2), in the
// order they came; none if it set none.
inline std::vector<std::string> TitleWords(const Session& session) {
  constexpr std::string_view kSetTitle = "\x1b]2;";
  constexpr std::string_view kEnd = "\x1b\\";
  const std::string& bytes = session.TerminalBytes();
  // The last title written whole.
  const size_t end = bytes.rfind(kEnd);
  const size_t from = end == std::string::npos ? end : bytes.rfind(kSetTitle, end);
  if (from == std::string::npos) return {};
  const size_t start = from + kSetTitle.size();
  std::vector<std::string> words;
  std::string word;
  for (char c : std::string_view(bytes).substr(start, end - start)) {
    if (c != ' ') {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}
inline bool TitleSays(const Session& session, std::string_view word) {
  const std::vector<std::string> words = TitleWords(session);
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Columns `from` to `to` of `row` hold blanks.
inline bool Blank(const Session& session, int row, int from, int to) {
  return session.RowText(row, from, to - from + 1) == std::string(to - from + 1, ' ');
}

// A run of `width` cells of `row` from `column` on.
struct Span {
  int column, row, width;
  bool Holds(int c, int r) const { return r == row && c >= column && c < column + width; }
};

// The cells that change from pass to pass: the clocks, the squelch, the
// S-meter and its bar. Every other cell keeps what it showed before.
inline constexpr Span kUtcClock{67, 6, 8};
inline constexpr Span kLocalClock{67, 10, 8};
inline constexpr Span kSquelch{56, 6, 6};
inline constexpr Span kSMeter{54, 10, 8};
inline constexpr Span kSMeterBar{2, 16, 76};
inline constexpr Span kChanging[] = {kUtcClock, kLocalClock, kSquelch, kSMeter, kSMeterBar};

// The cells of the first `rows` rows, row by row.
using Snapshot = std::vector<std::vector<TerminalCell>>;

inline Snapshot Take(const Session& session, int rows = 25) {
  Snapshot cells(static_cast<size_t>(rows));
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= 80; ++column)
      cells[row - 1].push_back(session.Cell(column, row));
  }
  return cells;
}

// A fixture that runs one program. Each test file derives its suite from it.
class OperatorSession : public ::testing::Test {
 protected:
  Session& Start(const Launch& launch = {}) {
    session_ = std::make_unique<Session>(launch);
    return *session_;
  }
  Session& S() { return *session_; }

  // The first idle pass has written both status cells.
  bool WaitForFirstPass() {
    return S().WaitUntil(
        [&] { return S().RowText(10, 54, 2) == "S " && S().RadioFrames().size() >= 2; },
        "the first idle pass");
  }

  size_t FrameCount() const { return session_->RadioFrames().size(); }

  // The frames sent from frame number `mark` on, status polls left out.
  Frames CommandsSince(size_t mark) const { return CommandsIn(session_->RadioFrames(), mark); }

  // The main loop has gone round once more: a Read squelch and then a Read
  // S-meter arrive after what has come so far. Whatever a command that has
  // already shown its result sends is on the line before them.
  bool WaitForIdlePass() {
    const size_t from = FrameCount();
    return S().WaitUntil([&] { return HoldsAPass(S().RadioFrames(), from); }, "an idle pass");
  }

  // The status polls answered as a radio with this squelch and S-meter
  // would; the S-meter byte may depend on the frame before.
  void AnswerPolls(uint8_t squelch, std::function<uint8_t(const std::string& previous)> smeter) {
    S().AnswerRadio([squelch, smeter = std::move(smeter), previous = std::string()](
                        const std::string& frame) mutable {
      std::string answer;
      if (frame == kReadSquelch) answer = std::string(1, static_cast<char>(squelch));
      if (frame == kReadSMeter) answer = std::string(1, static_cast<char>(smeter(previous)));
      previous = frame;
      return answer;
    });
  }

  std::unique_ptr<Session> session_;
};

}  // namespace e2e
