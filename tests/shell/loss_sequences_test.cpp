// Every sequence of up to kLongest events from the ways a station fails and
// the operator acts, run through the whole program on the fake PC with a
// radio at the far end of the line that assembles frames byte by byte from
// what reached it. After each event, and at the end, the rules of the lost
// line must hold:
// - whenever the program waits with the line up and nothing in the kernel's
//   queue, the radio's PTT state is the PTT cell's (or the cell shows TX,
//   the radio is off, and the next frame the radio gets is PTT off);
// - a command refused while the line is lost changes no setting and no
//   cell, and sounds Beep;
// - at every end the radio's last PTT frame is PTT off, or the line is lost
//   and standard error says so (after a fault signal: the last words hold
//   PTT off);
// - Esc, Ctrl-C and SIGTERM end the program within 3 s of reaching it (a
//   key: typed, as the terminal hands it over; a signal: delivered), plus
//   the wait for a line lost by then, a stop's wait meanwhile, and 2 s for
//   each stall that the end's own frames meet once it has been read.
// Sequences are run shortest first, and a failure names the shortest
// sequence that breaks a rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/keys.h"
#include "commands/settings.h"
#include "fake/fake_pc.h"
#include "screen/screen.h"
#include "serial/com1.h"

namespace {

using fake::Bytes;
using namespace fake::keys;

enum class Event : uint8_t {
  kF5,
  kF10,
  kFrequency,  // F2, 146.52, Enter
  kStopsReading,
  kCloses,
  kBack,  // reads again, or a new node appears
  kCutsAFrame,
  kSuspend,  // and continue
  kEsc,
  kCtrlC,
  kSigterm,
  kFault,
  kWait,
};
constexpr Event kAlphabet[] = {Event::kF5,         Event::kF10,    Event::kFrequency,
                               Event::kStopsReading, Event::kCloses, Event::kBack,
                               Event::kCutsAFrame, Event::kSuspend, Event::kEsc,
                               Event::kCtrlC,      Event::kSigterm, Event::kFault,
                               Event::kWait};

const char* Name(Event event) {
  switch (event) {
    case Event::kF5:
      return "F5";
    case Event::kF10:
      return "F10";
    case Event::kFrequency:
      return "F2 146.52 Enter";
    case Event::kStopsReading:
      return "far end stops reading";
    case Event::kCloses:
      return "far end closes";
    case Event::kBack:
      return "far end back";
    case Event::kCutsAFrame:
      return "stall cutting a frame";
    case Event::kSuspend:
      return "suspend, continue";
    case Event::kEsc:
      return "Esc";
    case Event::kCtrlC:
      return "Ctrl-C";
    case Event::kSigterm:
      return "SIGTERM";
    case Event::kFault:
      return "SIGSEGV";
    case Event::kWait:
      return "wait";
  }
  return "?";
}

using Sequence = std::vector<Event>;

std::string Describe(const Sequence& sequence) {
  std::string text;
  for (Event event : sequence) text += (text.empty() ? "" : ", ") + std::string(Name(event));
  return text.empty() ? "(nothing)" : text;
}

// Up to this many events; 5 keeps the run well under a minute.
constexpr size_t kLongest = 5;
// The first event comes after start-up's first pass; each takes a pass
// (a key typed is read at its end), the wait long enough for a stall.
constexpr long kFirstEventMs = 1000;
constexpr long kSlotMs = 800;
constexpr long kWaitSlotMs = 2500;
// What the kernel's queue takes once the far end stops reading: two frames.
constexpr size_t kQueueRoom = 10;
// The bytes of a frame that reach the far end before it stops at once.
constexpr size_t kCutAfter = 2;
constexpr long kEndWithinMs = 3000;
constexpr long kLineWaitMs = 2000;

const Bytes kPttOn{0, 0, 0, 0, 0x08};
const Bytes kPttOff{0, 0, 0, 0, 0x88};
const char kPttNote[] =
    "skeldavo: the line to the radio was lost: it did not get PTT off and may still be "
    "transmitting";
constexpr uint16_t kBeepHertz = 220;

bool IsPoll(const Bytes& frame) {
  return frame == Bytes{0, 0, 0, 0, 0xE7} || frame == Bytes{0, 0, 0, 0, 0xF7};
}

// The radio: frames assembled from the bytes that reached it.
struct Radio {
  size_t taken = 0;
  Bytes frame;
  bool keyed = false;
  std::optional<Bytes> last_ptt;
  std::vector<Bytes> commands;  // every frame but the polls

  void Take(const Bytes& reached) {
    for (; taken < reached.size(); ++taken) {
      frame.push_back(reached[taken]);
      if (frame.size() < 5) continue;
      if (frame == kPttOn || frame == kPttOff) {
        keyed = frame == kPttOn;
        last_ptt = frame;
      }
      if (!IsPoll(frame)) commands.push_back(frame);
      frame.clear();
    }
  }
};

// What a refused command must leave as it was.
struct Shown {
  std::string cat, ptt, frequency;
  bool cat_on, ptt_on;
  double frequency_mhz;
  friend bool operator==(const Shown&, const Shown&) = default;
};

Shown ShownNow(const fake::FakePc& pc) {
  auto cell = [&](const screen::ScreenCell& c) { return pc.Row(c.row, c.column, c.width); };
  return {cell(screen::kCatCell), cell(screen::kPttCell), cell(screen::kFrequencyCell),
          commands::CatOn, commands::PttOn, commands::Frequency};
}

struct Outcome {
  std::string failure;  // empty when every rule held
  bool ended_before_next = false;  // the program ended before a next event could come
};

class SequenceRun {
 public:
  explicit SequenceRun(const Sequence& sequence) : sequence_(sequence) {}

  Outcome Run() {
    long at = kFirstEventMs;
    for (size_t i = 0; i < sequence_.size(); ++i) {
      const Event event = sequence_[i];
      const bool of_the_line = event == Event::kStopsReading || event == Event::kCloses ||
                               event == Event::kBack || event == Event::kCutsAFrame;
      pc_.AtWait(at, [this, event](platform::PcEvents&) { Apply(event); }, of_the_line);
      at += event == Event::kWait ? kWaitSlotMs : kSlotMs;
    }
    next_event_ms_ = at;
    pc_.EndInputAt(at);
    pc_.WhenKeyRead([this](uint8_t code) { KeyRead(code); });
    pc_.BeforeEachWait([this] { AtAWait(); });
    bool died = false;
    try {
      fake::RunProgram(pc_);
    } catch (const fake::FakePc::Death&) {
      died = true;
      serial::ReleaseReceiveInterrupt();  // the process would be gone
    }
    AtTheEnd(died);
    Outcome outcome;
    outcome.failure = failure_;
    // A next event would never have come: its sequence runs as this one.
    outcome.ended_before_next = pc_.NowMs() < next_event_ms_;
    return outcome;
  }

 private:
  // The rule broken, and what the line and the radio went through.
  void Fail(const std::string& what) {
    if (!failure_.empty()) return;
    failure_ = "at " + std::to_string(pc_.NowMs()) + " ms: " + what + "\nthe line:";
    for (const auto& change : pc_.LineChanges()) {
      failure_ += std::string(change.up ? " up" : " lost") + " at " + std::to_string(change.at_ms);
    }
    failure_ += "\nthe radio got:";
    for (size_t i = 0; i < pc_.Reached().size(); ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%s%02X", i % 5 == 0 ? " " : "", pc_.Reached()[i]);
      failure_ += hex;
    }
    failure_ += "\nits frames but the polls:";
    for (const Bytes& frame : radio_.commands) {
      failure_ += " [";
      for (uint8_t byte : frame) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        failure_ += hex;
      }
      failure_ += "]";
    }
  }

  void Apply(Event event) {
    const long now = pc_.NowMs();
    switch (event) {
      case Event::kF5:
        pc_.PressKeys(kF5, now);
        break;
      case Event::kF10:
        pc_.PressKeys(kF10, now);
        break;
      case Event::kFrequency:
        pc_.PressKeys(kF2, now).Type("146.52", now).PressKeys(kEnter, now);
        break;
      case Event::kStopsReading:
        pc_.FarEndStops(kQueueRoom);
        break;
      case Event::kCloses:
        pc_.FarEndCloses();
        break;
      case Event::kBack:
        pc_.FarEndBack();
        break;
      case Event::kCutsAFrame:
        pc_.FarEndCutsAFrame(kCutAfter);
        break;
      case Event::kSuspend:
        pc_.SuspendAndContinue();
        break;
      case Event::kEsc:
        pc_.PressKeys(kEsc, now);
        EndAsked(now);
        break;
      case Event::kCtrlC:
        pc_.PressKeys(kCtrlC, now);
        EndAsked(now);
        break;
      case Event::kSigterm:
        pc_.AskToEnd({platform::EndReason::kSignal, SIGTERM, {}});
        EndAsked(now);
        if (!end_read_ms_) end_read_ms_ = now;
        break;
      case Event::kFault:
        pc_.DieOfAFault();
        break;
      case Event::kWait:
        break;
    }
  }

  void EndAsked(long at) {
    if (end_asked_ms_) return;
    end_asked_ms_ = at;
    lost_when_asked_ = !pc_.LineUp();
    awaited_when_asked_ = pc_.AwaitedLineMs();
  }

  // The raw reads of the keys: F5 and F10 decide at once, F2's entry at its
  // Enter; what was shown is kept from the command's first key.
  void KeyRead(uint8_t code) {
    const bool extended = awaiting_scan_;
    awaiting_scan_ = code == 0;
    if (code == 0) return;
    if (!extended && (code == console::kKeyEsc || code == console::kKeyCtrlC)) {
      if (!end_read_ms_) end_read_ms_ = pc_.NowMs();
      return;
    }
    // Once the end has been read, keys only end its wait.
    if (end_read_ms_) return;
    const bool lost = !pc_.LineUp();
    if (extended && (code == kScanF5 || code == kScanF10 || code == kScanF2)) {
      before_command_ = ShownNow(pc_);
      if (code != kScanF2) refused_ = lost;
      command_read_ms_ = pc_.NowMs();
    } else if (!extended && code == console::kKeyEnter && before_command_) {
      refused_ = lost;
    }
  }

  void AtAWait() {
    radio_.Take(pc_.Reached());
    CheckPttOffDue();
    // The first wait after the read that decided a command.
    if (refused_.has_value()) {
      if (*refused_) {
        if (ShownNow(pc_) != *before_command_) {
          const Shown now = ShownNow(pc_);
          Fail("a command refused while the line was lost changed a setting or a cell: [" +
               before_command_->cat + "|" + before_command_->ptt + "|" +
               before_command_->frequency + "] became [" + now.cat + "|" + now.ptt + "|" +
               now.frequency + "]");
        }
        const auto& tones = pc_.Tones();
        if (tones.empty() || tones.back().hertz != kBeepHertz ||
            tones.back().started_ms < command_read_ms_) {
          Fail("a command refused while the line was lost sounded no Beep");
        }
      }
      refused_.reset();
      before_command_.reset();
    }
    // The window title follows the cells, whatever the sequence.
    const bool shows_tx = pc_.Row(screen::kPttCell.row, screen::kPttCell.column, 4) == " TX ";
    if (pc_.TitleShowsTx() != shows_tx) Fail("the title's TX differs from the PTT cell");
    const bool shows_lost =
        pc_.Row(screen::kCommPortCell.row, screen::kCommPortCell.column, 11) == "   LOST    ";
    if (pc_.TitleShowsLost() != shows_lost) Fail("the title's LOST differs from the COMM PORT cell");
    if (pc_.LineUp() && pc_.LineShownUp() && pc_.Queued() == 0) {
      if (radio_.keyed && !shows_tx) Fail("the radio transmits while the PTT cell shows RX");
      if (!radio_.keyed && shows_tx) {
        if (ptt_off_due_ && radio_.commands.size() > commands_when_due_) {
          Fail("the PTT cell still shows TX after the radio got PTT off");
        }
        if (!ptt_off_due_) {
          ptt_off_due_ = true;
          commands_when_due_ = radio_.commands.size();
        }
      }
    }
  }

  // The cell showed TX over a radio that is off: the next frame it gets
  // must be PTT off.
  void CheckPttOffDue() {
    if (!ptt_off_due_ || radio_.commands.size() <= commands_when_due_) return;
    if (radio_.commands[commands_when_due_] != kPttOff) {
      Fail("the PTT cell showed TX over an unkeyed radio, and the next frame was not PTT off");
    }
  }

  // Back from every loss, once a PTT on was written: a cut frame completed
  // with 00h, then PTT off, before anything else.
  void CheckEveryReturn() {
    const Bytes& sent = pc_.Sent();
    const auto& changes = pc_.LineChanges();
    for (size_t i = 0; i < changes.size(); ++i) {
      if (!changes[i].up) continue;
      const size_t from = changes[i].sent;
      const size_t until = i + 1 < changes.size() ? changes[i + 1].sent : sent.size();
      const size_t frame_start = (from + 4) / 5 * 5;
      if (frame_start + 5 > until) continue;  // lost again at once, or the run ended
      for (size_t b = from; b < frame_start; ++b) {
        if (sent[b] != 0) Fail("a frame cut by the loss was not completed with 00h");
      }
      const Bytes first(sent.begin() + static_cast<long>(frame_start),
                        sent.begin() + static_cast<long>(frame_start + 5));
      const bool ever_keyed =
          std::search(sent.begin(), sent.begin() + static_cast<long>(from), kPttOn.begin(),
                      kPttOn.end()) != sent.begin() + static_cast<long>(from);
      if (ever_keyed && first != kPttOff) Fail("back from a loss, the first frame was not PTT off");
    }
  }

  void AtTheEnd(bool died) {
    radio_.Take(pc_.Reached());
    CheckPttOffDue();
    CheckEveryReturn();
    if (died) {
      // The handler's words may be all the radio gets.
      const Bytes& words = pc_.FaultWords();
      const bool hold_ptt_off =
          words.size() >= 5 && Bytes(words.end() - 5, words.end()) == kPttOff;
      if (radio_.keyed && !hold_ptt_off) {
        Fail("died of a fault with the radio keyed, and the last words do not hold PTT off");
      }
      return;
    }
    const std::vector<std::string>& notes = pc_.NotesAfterScreen();
    const bool said = std::find(notes.begin(), notes.end(), kPttNote) != notes.end();
    const bool last_off = !radio_.last_ptt || *radio_.last_ptt == kPttOff;
    // What is still queued at the end is thrown away at the close, as what
    // a lost line dropped.
    const bool cut_off = !pc_.LineUp() || pc_.Queued() > 0;
    if (!last_off && !(said && cut_off)) {
      Fail("ended with the radio's last PTT frame PTT on, and standard error said nothing");
    }
    if (said && last_off && !cut_off) Fail("the radio got PTT off, and standard error said it did not");
    if (end_asked_ms_) {
      const long took = pc_.NowMs() - *end_asked_ms_;
      // A stop meanwhile may have waited for the line too, and each stall
      // that the end's own frames met took its 2 s of refusals.
      long limit = kEndWithinMs + (lost_when_asked_ ? kLineWaitMs : 0) +
                   (pc_.AwaitedLineMs() - awaited_when_asked_);
      for (long stall : pc_.Stalls()) {
        if (end_read_ms_ && stall >= *end_read_ms_) limit += kLineWaitMs;
      }
      if (took > limit) {
        Fail("the end took " + std::to_string(took) + " ms from being asked for (limit " +
             std::to_string(limit) + ")");
      }
    }
  }

  static constexpr uint8_t kScanF2 = console::kKeyF2 - console::kExtendedKeyOffset;
  static constexpr uint8_t kScanF5 = console::kKeyF5 - console::kExtendedKeyOffset;
  static constexpr uint8_t kScanF10 = console::kKeyF10 - console::kExtendedKeyOffset;

  const Sequence& sequence_;
  fake::FakePc pc_;
  Radio radio_;
  std::string failure_;
  long next_event_ms_ = 0;
  bool awaiting_scan_ = false;
  std::optional<Shown> before_command_;
  std::optional<bool> refused_;
  long command_read_ms_ = 0;
  std::optional<long> end_asked_ms_;  // typed, or delivered
  std::optional<long> end_read_ms_;   // read by the program
  bool lost_when_asked_ = false;
  long awaited_when_asked_ = 0;
  bool ptt_off_due_ = false;
  size_t commands_when_due_ = 0;
};

// Runs `first` alone and every longer sequence that starts with it, shortest
// first (`first` empty: the empty sequence alone); fails with the shortest
// that breaks a rule. One run for each first event, so that ctest can spread
// them over the cores: under the sanitizers the whole tree takes minutes.
void EveryRuleHoldsForEverySequenceFrom(const Sequence& first) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<Sequence> live{first};
  size_t runs = 0;
  for (size_t length = first.size(); length <= kLongest && !live.empty(); ++length) {
    std::vector<Sequence> next;
    for (const Sequence& prefix : live) {
      for (Event event : kAlphabet) {
        Sequence sequence = prefix;
        if (length > first.size()) sequence.push_back(event);
        const Outcome outcome = SequenceRun(sequence).Run();
        ++runs;
        if (!outcome.failure.empty()) {
          FAIL() << "the shortest sequence that breaks a rule: " << Describe(sequence) << "\n"
                 << outcome.failure;
        }
        if (!outcome.ended_before_next && length < kLongest && !first.empty()) {
          next.push_back(std::move(sequence));
        }
        if (length == first.size()) break;
      }
    }
    live = std::move(next);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%zu sequences of up to %zu events in %.1f s\n", runs, kLongest, seconds);
}

TEST(LossSequences, TheEmptySequenceKeepsEveryRule) { EveryRuleHoldsForEverySequenceFrom({}); }

class LossSequencesFrom : public ::testing::TestWithParam<Event> {};

TEST_P(LossSequencesFrom, EveryRuleHoldsForEverySequence) {
  EveryRuleHoldsForEverySequenceFrom({GetParam()});
}

INSTANTIATE_TEST_SUITE_P(FirstEvent, LossSequencesFrom, ::testing::ValuesIn(kAlphabet),
                         [](const ::testing::TestParamInfo<Event>& p) {
                           std::string name;
                           for (const char c : std::string(Name(p.param))) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
                           }
                           return name;
                         });

}  // namespace
