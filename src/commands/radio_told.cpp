#include "commands/radio_told.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

#include "cat/alignment.h"
#include "cat/frames.h"
#include "commands/answers.h"
#include "commands/boundary_search.h"
#include "commands/settings.h"
#include "commands/switches.h"
#include "console/keyboard.h"
#include "platform/pc/pc_services.h"
#include "serial/com1.h"

namespace commands {

namespace {

const texts::Text kPttOff = cat::ConstantCommand(cat::kOpPttOff);
const texts::Text kPttOffLanding = cat::LandingForm(cat::kOpPttOff);

// How far the radio is shown to have read: by the line, or by its answers.
uint64_t ShownDelivered() {
  return std::max(platform::Line().delivered, AnsweredThrough());
}

// One of the two flags: set when its "on" frame is handed to the line,
// cleared only once an "off" frame, handed whole and where the radio reads
// it as such, is shown delivered with no loss in between.
struct MayBeOn {
  bool on = false;
  std::optional<uint64_t> off_at;  // where that off frame ends in the line's stream

  void HandedOn() {
    on = true;
    off_at.reset();
  }
  void HandedOff(bool whole, uint64_t end) {
    if (on && whole) off_at = end;
  }
  void Settle(uint64_t delivered) {
    if (off_at && delivered >= *off_at) {
      on = false;
      off_at.reset();
    }
  }
  // Lost with the line: never to be shown delivered now.
  void Lost() { off_at.reset(); }
};

MayBeOn keyed;
MayBeOn cat_on;
// A PTT on has been handed to the line since start-up.
bool ever_keyed = false;

// The commands handed whole and not yet shown delivered, oldest first, with
// what puts each back. A radio that stopped answering on a line that cannot
// show delivery would make it grow for ever: the oldest then counts as
// delivered, but for the PTT off that would show TX again while the radio
// may be keyed.
struct Kept {
  uint64_t end;
  PutBack put_back;
};
std::deque<Kept> kept;
constexpr size_t kMostKept = 32;

// The opcode of a frame with four zero parameter bytes, as every switch's
// frame is; none for any other.
std::optional<uint8_t> SwitchOpcode(const texts::Text& command) {
  if (command.size() != cat::kFrameLength) return std::nullopt;
  for (size_t i = 0; i < cat::kOpcodeIndex; ++i) {
    if (command[i] != 0) return std::nullopt;
  }
  return command[cat::kOpcodeIndex];
}

// If the program dies of a fault while the transmitter may be keyed, the PC
// still tells the radio PTT off: from before a PTT on starts to go out until
// a PTT off is shown delivered. In its landing form while the line's
// boundary is unknown: the line decides.
void TellLastWords() {
  if (keyed.on) {
    platform::SetLastWords(kPttOff.begin(), kPttOff.size(), kPttOffLanding.begin(),
                           kPttOffLanding.size());
  } else {
    platform::SetLastWords(nullptr, 0, nullptr, 0);
  }
}

void Settle() {
  const uint64_t delivered = ShownDelivered();
  keyed.Settle(delivered);
  cat_on.Settle(delivered);
  while (!kept.empty() && kept.front().end <= delivered) kept.pop_front();
  TellLastWords();
}

void PutBackAside(const PutBack& put_back) {
  const platform::DrawnAside aside;
  platform::TextColor(platform::kBlue);
  platform::TextBackground(platform::kLightGrey);
  put_back();
}

// Writes the PTT cell for PttOn, keeping the cursor and the colours.
void ShowPttAside() {
  const platform::DrawnAside aside;
  ShowPtt();
}

bool HasParameters(const texts::Text& frame) { return !SwitchOpcode(frame).has_value(); }

}  // namespace

const char* Refusal(const texts::Text& frame) {
  const platform::LineView line = platform::Line();
  if (!line.up) return "the line is lost";
  // Read out of place, a parameter byte could be taken for a command.
  if (!line.boundary_known && HasParameters(frame)) {
    return "the radio's frame boundary is not known since the line came back";
  }
  return nullptr;
}

void Refuse(const texts::Text& frame, const char* why) {
  if (platform::Tracing()) {
    std::string words = cat::DescribeFrame(frame);
    if (words.empty()) words = "unknown frame";
    platform::Trace("refused: " + words + ": " + why);
  }
  RefuseCommand();
}

bool LineTakes(const texts::Text& frame) {
  const char* why = Refusal(frame);
  if (why != nullptr) Refuse(frame, why);
  return why == nullptr;
}

void RefuseCommand() { console::Beep(); }

bool Tell(const texts::Text& command, PutBack put_back) {
  Settle();
  const std::optional<uint8_t> opcode = SwitchOpcode(command);
  const platform::LineView line = platform::Line();
  if (opcode == cat::kOpPttOn && line.up) {
    keyed.HandedOn();
    ever_keyed = true;
    TellLastWords();  // before the first byte goes
  }
  if (opcode == cat::kOpCatOn && line.up) cat_on.HandedOn();
  serial::Handed handed;
  if (opcode == cat::kOpPttOff && !line.boundary_known) {
    handed = serial::SendAtOnce(kPttOffLanding);
    platform::Trace("PTT off in its landing form (" + std::to_string(kPttOffLanding.size()) +
                    " bytes): the radio's frame boundary is not known" +
                    (handed.whole ? "" : " (dropped: the line is lost)"));
  } else {
    handed = serial::SendCommand(command);
  }
  if (opcode == cat::kOpPttOff) keyed.HandedOff(handed.whole, handed.end);
  // Read out of place, CAT off is CAT on: only one written on the boundary
  // can switch CAT off.
  if (opcode == cat::kOpCatOff) cat_on.HandedOff(handed.whole && line.boundary_known, handed.end);
  if (handed.whole) {
    AwaitSign(handed.end);
    // A PTT on handed whole may have keyed the radio: should a loss find it
    // not delivered, the cell keeps showing TX, as the radio may be.
    if (put_back && opcode != cat::kOpPttOn) {
      if (kept.size() == kMostKept) {
        auto oldest = kept.begin();
        if (keyed.off_at && oldest->end == *keyed.off_at) ++oldest;
        kept.erase(oldest);
      }
      kept.push_back({handed.end, std::move(put_back)});
    }
  } else if (put_back) {
    PutBackAside(put_back);
  }
  Settle();
  return handed.whole;
}

bool RadioMayBeKeyed() {
  Settle();
  return keyed.on;
}

bool CatMayBeOn() {
  Settle();
  return cat_on.on;
}

void TakeInDeliveries() { Settle(); }

namespace {

// PTT off, and the cell RX once it went out whole (put back to TX should a
// loss find it not delivered).
void Unkey() {
  const bool was_on = PttOn;
  const bool whole = Tell(kPttOff, [was_on] {
    PttOn = was_on;
    ShowPtt();
  });
  if (!whole) return;
  PttOn = false;
  ShowPttAside();
}

}  // namespace

void UnkeyOnItsOwn() {
  if (!PttOn && !RadioMayBeKeyed()) return;
  Unkey();
}

bool DeliveryWasDue() {
  const platform::LineView line = platform::Line();
  return !line.up || line.shows_delivery || AnsweredSinceUp();
}

bool AwaitPttOffShown(uint32_t deadline) {
  auto before_deadline = [deadline] { return platform::Before(deadline); };
  auto shown = [] { return !RadioMayBeKeyed(); };
  if (shown()) return true;
  if (!platform::LineUp()) return false;
  if (platform::Line().shows_delivery) {
    while (!shown() && platform::LineUp() && before_deadline()) platform::HoldLine(kLookMs);
  } else if (!AnsweredSinceUp()) {
    return true;  // no answer is due from a radio silent since the line was found up
  } else if (!platform::Line().boundary_known) {
    // The search's answers are the sign.
    LookForTheBoundary(deadline);
  } else {
    // Polls, and their answers counted as the idle loop's are.
    while (!shown() && platform::LineUp() && before_deadline()) {
      const uint32_t written = platform::Ticks();
      const serial::Handed poll = serial::SendCommand(cat::ConstantCommand(cat::kOpReadSquelch));
      if (poll.whole) PollWritten(poll.end, written);
      while (!shown() && platform::LineUp() && before_deadline() &&
             platform::Ticks() - written < kStillAnsweredMs) {
        platform::HoldLine(kLookMs);
        while (serial::ByteReady()) {
          const uint32_t arrived = serial::NextByteArrival();
          serial::ReadByte();
          AnswerByte(arrived);
        }
      }
    }
  }
  return shown() || !DeliveryWasDue();
}

void LineLost() {
  const uint64_t delivered = ShownDelivered();
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->end > delivered) PutBackAside(it->put_back);
  }
  kept.clear();
  keyed.Lost();
  cat_on.Lost();
  AnswersLost();
  Settle();
}

void LineBack() {
  LineFoundUp();
  // Until the radio's boundary is found again, anything written may be read
  // out of place, and every frame so read is CAT on.
  cat_on.HandedOn();
  if (ever_keyed) Unkey();
}

void BoundaryBack() {
  Settle();
  // The search may have left CAT on where the cell shows it off.
  if (!CatOn) Tell(cat::ConstantCommand(cat::kOpCatOff));
}

void ResetWhatTheRadioMayHave() {
  keyed = MayBeOn{};
  cat_on = MayBeOn{};
  ever_keyed = false;
  kept.clear();
  ResetAnswers();
  TellLastWords();
}

}  // namespace commands
