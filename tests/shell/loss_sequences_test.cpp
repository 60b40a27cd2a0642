// Every sequence of up to kLongest events from the ways a station fails and
// the operator acts, run through the whole program on the fake PC, whose line
// is the PC's own RadioLine, against strict radios of every model: one that
// keeps a part frame for ever (a), one that drops it after a pause of 5, 50
// or 500 ms (b), and one whose answers never reach the computer (c); each
// holding k = 0 to 4 bytes of a cut frame whenever the line comes back,
// whatever the program wrote; answering polls after 1 ms, after 399 ms, or
// after a delay drawn anew for each poll. After each event, and at the end,
// the rules of the lost line must hold:
// - the PTT cell never shows RX over a keyed radio once what was written has
//   been shown delivered, and while the line is lost it never turns from TX
//   to RX; "may be keyed" is never cleared over a keyed radio; the window
//   title's TX and LOST follow the cells;
// - back from a loss, once a PTT on was ever written, the radio acts on PTT
//   off before any command but CAT on or a poll, within 1 s; a radio that
//   answers has its frame boundary found within 2 s, and from then on reads
//   every frame whole; until then only 00h and frames whose four parameter
//   bytes are 00h are written;
// - with the boundary known and nothing waiting, the radio's CAT is as the
//   CAT cell shows it;
// - a command refused (the line lost, or a frame with parameters while the
//   boundary is unknown) changes no setting and no cell, and sounds Beep;
// - at every end the radio is unkeyed, or standard error says it may not be;
//   CAT off that the radio did not read is said too; after a fault signal the
//   last words unkey a radio the line still reaches;
// - Esc, Ctrl-C and SIGTERM end the program within 3 s of reaching it, plus
//   the waits for a line lost by then, a stop's wait meanwhile, the search for
//   the frame boundary of a line back meanwhile, and 2 s for each stall whose
//   refused writes begin once it has been asked for.
// Sequences run shortest first, and a failure names the shortest sequence
// that breaks a rule, with the radio's model, k and the answers' delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "commands/radio_told.h"
#include "commands/settings.h"
#include "console/keys.h"
#include "fake/fake_pc.h"
#include "screen/screen.h"
#include "serial/com1.h"
#include "testkit/radio_words.h"
#include "testkit/strict_radio.h"
#include "stretch.h"

namespace {

using fake::Bytes;
using fake::QuietBand;
using namespace fake::keys;
using testkit::RadioModel;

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

// A line comes back only after the far end was lost and comes back.
bool ComesBack(const Sequence& sequence) {
  bool lost = false;
  for (Event event : sequence) {
    if (event == Event::kStopsReading || event == Event::kCloses || event == Event::kCutsAFrame) {
      lost = true;
    }
    if (event == Event::kBack && lost) return true;
  }
  return false;
}

// --- The radios ------------------------------------------------------------------

enum class Delay : uint8_t { kQuick, kLate, kDrawn };
constexpr long kQuickMs = 1;
constexpr long kLateMs = 399;

struct Setting {
  RadioModel model;
  size_t held;  // k
  Delay delay;
};

std::string Describe(const Setting& s) {
  const char* delay = s.delay == Delay::kQuick  ? "after 1 ms"
                      : s.delay == Delay::kLate ? "after 399 ms"
                                                : "after a delay drawn for each poll";
  return "radio " + s.model.Name() + ", holding k=" + std::to_string(s.held) +
         " bytes when the line is back, answering " + delay;
}

const RadioModel kModels[] = {RadioModel::KeepsPartFrame(),
                              RadioModel::DropsPartFrameAfter(std::chrono::milliseconds(5)),
                              RadioModel::DropsPartFrameAfter(std::chrono::milliseconds(50)),
                              RadioModel::DropsPartFrameAfter(std::chrono::milliseconds(500)),
                              RadioModel::AnswersNothing()};

// Under the sanitizers, which look for faults of memory and behaviour rather
// than for broken rules, the longest sequences take the drawn delay alone:
// the build for this machine runs every delay.
using test_clock::kSanitized;

// The settings a sequence is run with: every model, k and delay where the
// line comes back; where it never does, k and the model's pauses change
// nothing, and a radio that answers and one that does not are enough.
// `drawn_only`: the answers' delay drawn for each poll, not the fixed ones.
std::vector<Setting> SettingsFor(const Sequence& sequence, bool drawn_only) {
  std::vector<Setting> settings;
  const bool back = ComesBack(sequence);
  for (const RadioModel& model : kModels) {
    if (!back && model.kind == RadioModel::Kind::kDropsPartFrame) continue;
    for (size_t held = 0; held < (back ? testkit::kRadioFrameLength : 1); ++held) {
      for (Delay delay : {Delay::kQuick, Delay::kLate, Delay::kDrawn}) {
        if (!model.Answers() && delay != Delay::kQuick) continue;  // no answer to delay
        if (drawn_only && model.Answers() && delay != Delay::kDrawn) continue;
        settings.push_back({model, held, delay});
      }
    }
  }
  return settings;
}

// What a loss cut: the first k bytes of a frequency's frame, so that any of
// them read as an opcode would be a command.
Bytes Held(size_t k) { return Bytes(testkit::kSet146520Frame.begin(), testkit::kSet146520Frame.begin() + static_cast<long>(k)); }

// The frames the program writes as a whole: the constant frames of the
// switches and polls, and the sequences' one frequency.
bool IsAProgramsFrame(const Bytes& frame) {
  if (frame == testkit::kSet146520Frame) return true;
  constexpr uint8_t kConstantFrames[] = {testkit::kOpCatOn,       testkit::kOpCatOff,
                                         testkit::kOpPttOn,       testkit::kOpPttOff,
                                         testkit::kOpReadSquelch, testkit::kOpReadSMeter};
  return std::any_of(std::begin(kConstantFrames), std::end(kConstantFrames),
                     [&frame](uint8_t opcode) { return testkit::IsFrame(frame, opcode); });
}

// --- One run -----------------------------------------------------------------------

// Up to this many events: 5 takes a minute and a half of CPU, split over
// the cores by first event; sequences of 5 run as tests of their own, which
// a build for another machine skips: under its emulator they take a quarter
// of an hour.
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
constexpr long kPttOffWithinMs = 1000;
constexpr long kBoundaryWithinMs = 2000;
constexpr uint16_t kBeepHertz = 220;
const Bytes kPttOn = testkit::kPttOnFrame;
const Bytes kPttOff = testkit::kPttOffFrame;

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
  std::string failure;             // empty when every rule held
  bool ended_before_next = false;  // the program ended before a next event could come
};

class SequenceRun {
 public:
  SequenceRun(const Sequence& sequence, const Setting& setting, unsigned seed)
      : sequence_(sequence), setting_(setting), draw_(seed) {}

  Outcome Run() {
    pc_.SetRadio(setting_.model);
    pc_.RadioHoldsOnReturn(Held(setting_.held), true);
    switch (setting_.delay) {
      case Delay::kQuick:
        pc_.Respond(QuietBand, kQuickMs);
        break;
      case Delay::kLate:
        pc_.Respond(QuietBand, kLateMs);
        break;
      case Delay::kDrawn:
        pc_.Respond(QuietBand, [this] {
          return std::uniform_int_distribution<long>(kQuickMs, kLateMs)(draw_);
        });
        break;
    }
    long at = kFirstEventMs;
    for (const Event event : sequence_) {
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
    failure_ = "at " + std::to_string(pc_.NowMs()) + " ms: " + what;
    if (end_asked_ms_) failure_ += "\nthe end asked at " + std::to_string(*end_asked_ms_);
    if (end_read_ms_) failure_ += ", read at " + std::to_string(*end_read_ms_);
    for (long stall : pc_.Stalls()) failure_ += ", a stall refused from " + std::to_string(stall);
    failure_ += "\nthe line:";
    for (const auto& change : pc_.LineChanges()) {
      failure_ += std::string(change.up ? " up" : " lost") + " at " + std::to_string(change.at_ms);
    }
    for (const auto& found : pc_.BoundariesFound()) {
      failure_ += ", boundary found at " + std::to_string(found.at_ms);
    }
    failure_ += "\nthe radio read, frame by frame (ms):";
    const auto& frames = pc_.Radio().Frames();
    for (size_t i = 0; i < frames.size(); ++i) {
      if (testkit::IsPollFrame(frames[i])) continue;
      failure_ += " " + std::to_string(pc_.RadioFrameTimes()[i]) + ":[" + testkit::Hex(frames[i]) + "]";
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
        far_end_lost_ms_.push_back(now);
        pc_.FarEndStops(kQueueRoom);
        break;
      case Event::kCloses:
        far_end_lost_ms_.push_back(now);
        pc_.FarEndCloses();
        break;
      case Event::kBack:
        pc_.FarEndBack();
        break;
      case Event::kCutsAFrame:
        far_end_lost_ms_.push_back(now);
        pc_.FarEndCutsAFrame(kCutAfter);
        break;
      case Event::kSuspend:
        suspended_ms_.push_back(now);
        pc_.SuspendAndContinue();
        break;
      case Event::kEsc:
        pc_.PressKeys(kEsc, now);
        EndAsked(now, true);
        break;
      case Event::kCtrlC:
        pc_.PressKeys(kCtrlC, now);
        EndAsked(now, false);
        break;
      case Event::kSigterm:
        pc_.AskToEnd({platform::EndReason::kSignal, SIGTERM, {}});
        EndAsked(now, true);
        if (!end_read_ms_) end_read_ms_ = now;
        break;
      case Event::kFault:
        pc_.DieOfAFault();
        break;
      case Event::kWait:
        break;
    }
  }

  void EndAsked(long at, bool sends_cat_off) {
    if (end_asked_ms_) return;
    end_asked_ms_ = at;
    cat_off_due_ = sends_cat_off;
    lost_when_asked_ = !pc_.LineUp();
    awaited_when_asked_ = pc_.AwaitedLineMs();
    held_when_asked_ = pc_.HeldMs();
  }

  // The raw reads of the keys: F5 and F10 decide at once, F2's entry at its
  // Enter; what was shown is kept from the command's first key.
  void KeyRead(uint8_t code) {
    const bool extended = awaiting_scan_;
    awaiting_scan_ = code == 0;
    if (code == 0) return;
    if (!extended && (code == console::kKeyEsc || code == console::kKeyCtrlC)) {
      if (!end_read_ms_) end_read_ms_ = pc_.NowMs();
      if (!end_asked_ms_) EndAsked(pc_.NowMs(), code == console::kKeyEsc);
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
      // A frequency has parameter bytes: refused too while the boundary is
      // unknown.
      refused_ = lost || !pc_.TheLine().BoundaryKnown();
    }
  }

  void AtAWait() {
    CheckRefused();
    CheckPttAndCat(true);
    CheckEveryReturn();
  }

  void CheckRefused() {
    // The first wait after the read that decided a command.
    if (!refused_.has_value()) return;
    if (*refused_) {
      if (ShownNow(pc_) != *before_command_) {
        const Shown now = ShownNow(pc_);
        Fail("a refused command changed a setting or a cell: [" + before_command_->cat + "|" +
             before_command_->ptt + "|" + before_command_->frequency + "] became [" + now.cat +
             "|" + now.ptt + "|" + now.frequency + "]");
      }
      const auto& tones = pc_.Tones();
      if (tones.empty() || tones.back().hertz != kBeepHertz ||
          tones.back().started_ms < command_read_ms_) {
        Fail("a refused command sounded no Beep");
      }
    }
    refused_.reset();
    before_command_.reset();
  }

  bool ShowsTx() const {
    return pc_.Row(screen::kPttCell.row, screen::kPttCell.column, 4) == " TX ";
  }

  // `shown`: the screen still shows the cells (the end clears it).
  void CheckPttAndCat(bool shown) {
    const testkit::StrictRadio& radio = pc_.Radio();
    if (radio.Keyed() && !commands::RadioMayBeKeyed()) {
      Fail("the radio transmits while the program holds that it cannot be keyed");
    }
    if (!shown) return;
    // The window title follows the cells, whatever the sequence.
    if (pc_.TitleShowsTx() != ShowsTx()) Fail("the title's TX differs from the PTT cell");
    const bool shows_lost =
        pc_.Row(screen::kCommPortCell.row, screen::kCommPortCell.column, 11) == "   LOST    ";
    if (pc_.TitleShowsLost() != shows_lost) Fail("the title's LOST differs from the COMM PORT cell");
    const platform::LineView line = pc_.Line();
    const bool settled = line.up && pc_.LineShownUp() && pc_.Queued() == 0 &&
                         line.delivered == line.written;
    if (settled && radio.Keyed() && !ShowsTx()) Fail("the radio transmits while the PTT cell shows RX");
    // Nothing can reach the radio while the line is lost: from the wait
    // after its loss was reported, the cell stays as it is.
    const size_t changes = pc_.LineChanges().size();
    if (changes != changes_seen_) tx_while_lost_ = false;
    changes_seen_ = changes;
    if (!pc_.LineShownUp()) {
      if (tx_while_lost_ && !ShowsTx()) Fail("the PTT cell turned RX while the line was lost");
      tx_while_lost_ = ShowsTx();
    }
    if (settled && line.boundary_known) {
      const bool cat_cell_on = pc_.Row(screen::kCatCell.row, screen::kCatCell.column, 4) == " ON ";
      if (radio.CatOn() != cat_cell_on) {
        Fail(std::string("the radio's CAT is ") + (radio.CatOn() ? "on" : "off") +
             " while the CAT cell shows " + (cat_cell_on ? "ON" : "OFF"));
      }
    }
  }

  // Back from every loss: PTT off first and within 1 s, once a PTT on was
  // written; the boundary found within 2 s by a radio that answers, and
  // until then only 00h and frames of four 00h parameter bytes written; from
  // then on every frame read whole.
  void CheckEveryReturn() {
    const auto& changes = pc_.LineChanges();
    const Bytes& sent = pc_.Sent();
    const auto& frames = pc_.Radio().Frames();
    const auto& times = pc_.RadioFrameTimes();
    const auto& found = pc_.BoundariesFound();
    for (size_t c = 0; c < changes.size(); ++c) {
      if (!changes[c].up) continue;
      const long back = changes[c].at_ms;
      const long until = c + 1 < changes.size() ? changes[c + 1].at_ms : pc_.NowMs();
      const size_t until_sent = c + 1 < changes.size() ? changes[c + 1].sent : sent.size();
      const size_t until_frame = c + 1 < changes.size() ? changes[c + 1].radio_frames : frames.size();
      const bool ever_keyed =
          std::search(sent.begin(), sent.begin() + static_cast<long>(changes[c].sent),
                      kPttOn.begin(), kPttOn.end()) != sent.begin() + static_cast<long>(changes[c].sent);
      // Whether the far end has read all along since it came back this last
      // time: then the line's return must do all it promises in time.
      const bool current = c + 1 == changes.size();
      const bool read_all_along =
          current && pc_.LineUp() && pc_.Queued() == 0 &&
          std::none_of(far_end_lost_ms_.begin(), far_end_lost_ms_.end(),
                       [back](long at) { return at >= back; });
      if (ever_keyed) {
        std::optional<long> unkeyed;
        for (size_t f = changes[c].radio_frames; f < until_frame; ++f) {
          if (!testkit::IsCommand(frames[f].back())) continue;
          if (frames[f] != kPttOff) {
            Fail("back from a loss, the radio acted on [" + testkit::Hex(frames[f]) +
                 "] before PTT off");
          }
          unkeyed = times[f];
          break;
        }
        if (unkeyed && *unkeyed - back > kPttOffWithinMs) {
          Fail("back from a loss, the radio acted on PTT off only " +
               std::to_string(*unkeyed - back) + " ms after the line was found back");
        }
        if (!unkeyed && read_all_along && until - back > kPttOffWithinMs) {
          Fail("back from a loss, the radio had not acted on PTT off within 1 s");
        }
      }
      // The boundary found in this return, if it was.
      std::optional<fake::FakePc::BoundaryMark> mark;
      for (const auto& f : found) {
        if (f.at_ms >= back && f.sent <= until_sent) {
          mark = f;
          break;
        }
      }
      // A stop (its wait may be where the line came back) gives the search
      // no more than its own wait; the program may stay stopped long.
      const bool stopped_near = std::any_of(
          suspended_ms_.begin(), suspended_ms_.end(), [back](long at) {
            return at >= back - kLineWaitMs && at <= back + kBoundaryWithinMs;
          });
      if (setting_.model.Answers() && !mark && read_all_along && !stopped_near &&
          until - back > kBoundaryWithinMs) {
        Fail("a radio that answers had its frame boundary not found within 2 s of the line's return");
      }
      const long found_at = mark ? mark->at_ms : 0;
      const bool read_until_found =
          std::none_of(far_end_lost_ms_.begin(), far_end_lost_ms_.end(),
                       [back, found_at](long at) { return at >= back && at <= found_at; });
      if (mark && read_until_found && !stopped_near && mark->at_ms - back > kBoundaryWithinMs) {
        Fail("the frame boundary was found " + std::to_string(mark->at_ms - back) +
             " ms after the line's return");
      }
      // Until found, only 00h and frames whose parameter bytes are 00h.
      const size_t unknown_until = mark ? mark->sent : until_sent;
      for (size_t b = changes[c].sent; b < unknown_until; ++b) {
        if (sent[b] == 0) continue;
        const bool four_zeros_before =
            b >= changes[c].sent + 4 &&
            std::all_of(sent.begin() + static_cast<long>(b - 4), sent.begin() + static_cast<long>(b),
                        [](uint8_t x) { return x == 0; });
        if (!four_zeros_before) {
          Fail("with the frame boundary unknown, byte " + std::to_string(b) + " (" +
               testkit::Hex({sent[b]}) + ") was written after a parameter byte other than 00h");
          break;
        }
      }
      // Found: every frame read whole from then on.
      if (mark) {
        for (size_t f = changes[c].radio_frames; f < until_frame; ++f) {
          if (times[f] <= mark->at_ms) continue;
          if (!IsAProgramsFrame(frames[f])) {
            Fail("after the frame boundary was found the radio read [" + testkit::Hex(frames[f]) +
                 "], no frame of the program's");
            break;
          }
        }
      }
    }
  }

  void AtTheEnd(bool died) {
    CheckPttAndCat(false);
    CheckEveryReturn();
    const testkit::StrictRadio& radio = pc_.Radio();
    if (died) {
      // The handler's words may be all the radio gets.
      if (radio.Keyed() && pc_.LineUp() && pc_.FaultWordsWrittenWhole()) {
        Fail("died of a fault with the radio keyed, though the last words were written whole");
      }
      return;
    }
    const std::vector<std::string>& notes = pc_.NotesAfterScreen();
    auto said = [&](const std::string& note) {
      return std::find(notes.begin(), notes.end(), note) != notes.end();
    };
    // What is still queued at the end is thrown away at the close, as what
    // a lost line dropped.
    const bool cut_off = !pc_.LineUp() || pc_.Queued() > 0;
    if (radio.Keyed() && !said(testkit::kPttNote)) {
      Fail("ended with the radio keyed, and standard error said nothing");
    }
    if (said(testkit::kPttNote) && !radio.Keyed() && !cut_off) {
      Fail("the radio got PTT off, and standard error said it did not");
    }
    if (cat_off_due_ && radio.CatOn() &&
        !(said(testkit::kCatNote) || said(testkit::kCatUnalignedNote) || cut_off)) {
      Fail("ended with the radio's CAT on, and standard error said nothing");
    }
    if (end_asked_ms_) {
      const long took = pc_.NowMs() - *end_asked_ms_;
      // A stop meanwhile may have waited for the line too, a line back
      // meanwhile had its frame boundary looked for, and each stall that the
      // end's own frames met took its 2 s of refusals.
      long limit = kEndWithinMs + (lost_when_asked_ ? kLineWaitMs : 0) +
                   (pc_.AwaitedLineMs() - awaited_when_asked_) + (pc_.HeldMs() - held_when_asked_);
      // (A stall whose refusals began after the end was asked: while the
      // program waits on refused writes it cannot read the end either.)
      for (long stall : pc_.Stalls()) {
        if (stall >= *end_asked_ms_) limit += kLineWaitMs;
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
  const Setting setting_;
  std::mt19937 draw_;
  fake::FakePc pc_;
  std::string failure_;
  long next_event_ms_ = 0;
  bool awaiting_scan_ = false;
  std::optional<Shown> before_command_;
  std::optional<bool> refused_;
  long command_read_ms_ = 0;
  std::optional<long> end_asked_ms_;  // typed, or delivered
  std::optional<long> end_read_ms_;   // read by the program
  bool cat_off_due_ = false;
  bool lost_when_asked_ = false;
  long awaited_when_asked_ = 0;
  bool tx_while_lost_ = false;
  size_t changes_seen_ = 0;
  std::vector<long> far_end_lost_ms_;  // when the far end stopped reading, closed or cut a frame
  std::vector<long> suspended_ms_;
  long held_when_asked_ = 0;
};

// Runs `first` alone and every longer sequence that starts with it, up to
// `longest` events, shortest first (`first` empty: the empty sequence
// alone), each with every setting it needs; fails with the shortest that
// breaks a rule. Sequences shorter than `from` run only to find which go on
// (their rules are another test's). One run for each first event, so that
// ctest can spread them over the cores.
void EveryRuleHoldsForEverySequenceFrom(const Sequence& first, size_t from, size_t longest) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<Sequence> live{first};
  size_t runs = 0;
  unsigned seed = 1;
  for (size_t length = first.size(); length <= longest && !live.empty(); ++length) {
    std::vector<Sequence> next;
    for (const Sequence& prefix : live) {
      for (Event event : kAlphabet) {
        Sequence sequence = prefix;
        if (length > first.size()) sequence.push_back(event);
        bool ended_before_next = true;
        const bool drawn_only = kSanitized && length == kLongest;
        for (const Setting& setting : SettingsFor(sequence, drawn_only)) {
          const Outcome outcome = SequenceRun(sequence, setting, seed++).Run();
          ++runs;
          if (!outcome.failure.empty() && length >= from) {
            FAIL() << "the shortest sequence that breaks a rule: " << Describe(sequence) << "\n"
                   << Describe(setting) << "\n"
                   << outcome.failure;
          }
          ended_before_next = ended_before_next && outcome.ended_before_next;
        }
        if (!ended_before_next && length < longest && !first.empty()) {
          next.push_back(std::move(sequence));
        }
        if (length == first.size()) break;
      }
    }
    live = std::move(next);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%zu runs of sequences of %zu to %zu events in %.1f s\n", runs, from, longest,
              seconds);
}

TEST(LossSequences, TheEmptySequenceKeepsEveryRule) {
  EveryRuleHoldsForEverySequenceFrom({}, 0, kLongest);
}

std::string EventName(const ::testing::TestParamInfo<Event>& p) {
  std::string name;
  for (const char c : std::string(Name(p.param))) {
    if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
  }
  return name;
}

class LossSequencesFrom : public ::testing::TestWithParam<Event> {};

TEST_P(LossSequencesFrom, EveryRuleHoldsForEverySequenceOfUpToFourEvents) {
  EveryRuleHoldsForEverySequenceFrom({GetParam()}, 0, kLongest - 1);
}

INSTANTIATE_TEST_SUITE_P(FirstEvent, LossSequencesFrom, ::testing::ValuesIn(kAlphabet), EventName);

// Sequences of five, one test for each first two events, so that ctest
// spreads them evenly; under an emulator one test says why they do not run.
#ifdef SKELDAVO_TEST_EMULATED
TEST(LossSequences, EveryRuleHoldsForEverySequenceOfFiveEvents) {
  GTEST_SKIP() << "sequences of 5 events take a quarter of an hour of CPU under the emulator; "
                  "the builds for this machine run them";
}
#else
class LossSequencesOfFiveFrom : public ::testing::TestWithParam<std::tuple<Event, Event>> {};

TEST_P(LossSequencesOfFiveFrom, EveryRuleHoldsForEverySequence) {
  EveryRuleHoldsForEverySequenceFrom({std::get<0>(GetParam()), std::get<1>(GetParam())}, kLongest,
                                     kLongest);
}

INSTANTIATE_TEST_SUITE_P(
    FirstEvents, LossSequencesOfFiveFrom,
    ::testing::Combine(::testing::ValuesIn(kAlphabet), ::testing::ValuesIn(kAlphabet)),
    [](const ::testing::TestParamInfo<std::tuple<Event, Event>>& p) {
      return EventName({std::get<0>(p.param), p.index}) + "_" +
             EventName({std::get<1>(p.param), p.index});
    });
#endif

}  // namespace
