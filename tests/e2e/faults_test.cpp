// What the program survives: a radio that floods the line or answers
// rubbish, a line that goes away, a terminal that hangs up with the
// transmitter keyed, an end signal in the middle of a command, and a second
// copy on the same port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/operator_session.h"
#include "e2e/pc_terms.h"
#include "test_seed.h"

namespace e2e {
namespace {

using std::chrono_literals::operator""s;

// Under the sanitizers the long run is shorter.
constexpr Clock::duration kBabbleTime = kSanitized ? 20s : 60s;

uint8_t Opcode(const std::string& frame) { return static_cast<uint8_t>(frame[4]); }

std::string Bytes(std::mt19937& random, size_t count) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(byte(random)));
  return bytes;
}

// --- What the screen may show ------------------------------------------------

bool InColours(const Session& session, const Span& span, int foreground) {
  for (int c = span.column; c < span.column + span.width; ++c) {
    const TerminalCell cell = session.Cell(c, span.row);
    if (cell.background != kLightGrey) return false;
    // A blank shows no text colour.
    if (cell.character != U' ' && cell.foreground != foreground) return false;
  }
  return true;
}

bool IsClock(const std::string& text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// `text` is `value` with one decimal, padded on the left to 4 columns.
bool IsReading(const std::string& text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  char written[16];
  std::snprintf(written, sizeof written, "%4.1f", *value);
  return end == text.c_str() + text.size() && text == written;
}

int BarLength(double reading) { return static_cast<int>(reading / 13 * 76); }

// What is wrong with the S-meter cell and the bar, empty if nothing: the
// cell in one of its forms, the bar as long as some reading that the cell
// may stand for makes it.
std::string SMeterProblems(const std::string& cell, const std::u32string& bar) {
  double shown = 0;
  double low = 0;   // the readings that `cell` may stand for
  double high = 0;  // (within rounding to the shown tenth)
  double low2 = 1;  // a second range, for the two forms that meet at 20.0
  double high2 = 0;
  constexpr double kHalfTenth = 0.0501;
  if (cell.substr(0, 2) == "S " && IsReading(cell.substr(2, 4), &shown) && cell.substr(6) == "  ") {
    if (shown < 0 || shown > 10) return "the reading " + cell + " is off the scale";
    low = shown - kHalfTenth;
    high = shown + kHalfTenth;
  } else if (cell.substr(0, 3) == "S9+" && IsReading(cell.substr(3, 4), &shown) && cell[7] == ' ') {
    if (shown < 10 || shown > 60) return "the reading " + cell + " is off the scale";
    low = 10 + (shown - kHalfTenth) / 20;  // 11 and above, written (R - 10) * 20
    high = 10 + (shown + kHalfTenth) / 20;
    if (shown <= 20) {  // below 11, written (R - 9) * 10
      low2 = 9 + (shown - kHalfTenth) / 10;
      high2 = 9 + (shown + kHalfTenth) / 10;
    }
  } else {
    return "the S-METER cell reads \"" + cell + "\"";
  }
  int length = 0;
  while (length < 76 && bar[static_cast<size_t>(length)] == U'═') ++length;
  for (size_t c = static_cast<size_t>(length); c < bar.size(); ++c) {
    if (bar[c] != U' ') return "the bar is not bars then blanks: \"" + Utf8(bar) + "\"";
  }
  auto fits = [&](double from, double to) {
    return from <= to && length >= BarLength(std::max(from, 0.0)) &&
           length <= BarLength(std::min(to, 13.0));
  };
  if (!fits(low, high) && !fits(low2, high2)) {
    return "a bar of " + std::to_string(length) + " beside the reading \"" + cell + "\"";
  }
  return "";
}

constexpr Span kCommPort{67, 14, 11};

// What is wrong with the screen between two passes, empty if nothing: the
// changing cells each hold one of their texts, in the squelch's colour, and
// every other cell is as in `start`.
std::string ScreenProblems(const Session& session, const Snapshot& start) {
  std::string problems;
  auto problem = [&](const std::string& what) { problems += "  " + what + "\n"; };

  for (const Span& clock : {kUtcClock, kLocalClock}) {
    const std::string text = session.RowText(clock.row, clock.column, clock.width);
    if (!IsClock(text) || !InColours(session, clock, kBlack)) {
      problem("the clock on row " + std::to_string(clock.row) + " reads \"" + text + "\"");
    }
  }
  const std::string squelch = session.RowText(kSquelch.row, kSquelch.column, kSquelch.width);
  const int colour = squelch == "OPEN  " ? kYellow : kBlue;
  if ((squelch != "OPEN  " && squelch != "CLOSED") || !InColours(session, kSquelch, colour)) {
    problem("the Squelch cell reads \"" + squelch + "\"");
  }
  // The S-meter poll writes in the colour the squelch poll left.
  const std::string meter = session.RowText(kSMeter.row, kSMeter.column, kSMeter.width);
  std::u32string bar;
  for (int c = kSMeterBar.column; c < kSMeterBar.column + kSMeterBar.width; ++c) {
    bar.push_back(session.Cell(c, kSMeterBar.row).character);
  }
  const std::string meter_problem = SMeterProblems(meter, bar);
  if (!meter_problem.empty()) problem(meter_problem);
  if (!InColours(session, kSMeter, colour) || !InColours(session, kSMeterBar, colour)) {
    problem("the S-meter is not in the squelch's colour");
  }

  // No radio answers here: after three passes the COMM PORT cell says so.
  const std::string port = session.RowText(kCommPort.row, kCommPort.column, kCommPort.width);
  const bool port_up = port == "     1     " && session.Cell(72, kCommPort.row).foreground == kBlue;
  if (!port_up && (port != " NO ANSWER " || !InColours(session, kCommPort, kRed))) {
    problem("the COMM PORT cell reads \"" + port + "\"");
  }

  int others = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      bool changing = kCommPort.Holds(column, row);
      for (const Span& span : kChanging) changing = changing || span.Holds(column, row);
      if (changing) continue;
      const TerminalCell want = start[row - 1][column - 1];
      const TerminalCell cell = session.Cell(column, row);
      if (cell.character != want.character || cell.background != want.background ||
          (cell.character != U' ' && cell.foreground != want.foreground)) {
        if (++others <= 5) {
          problem("at " + std::to_string(column) + "," + std::to_string(row) + " U+" +
                  std::to_string(static_cast<uint32_t>(cell.character)) + " instead of U+" +
                  std::to_string(static_cast<uint32_t>(want.character)));
        }
      }
    }
  }
  if (others > 5) problem("and " + std::to_string(others - 5) + " more cells changed");
  return problems;
}

// --- The fixture --------------------------------------------------------------

class FaultsTest : public ::testing::Test {
 protected:
  // The start-up screen after the first pass, no radio answering: taken as
  // what every cell that is not a changing one must go on showing.
  void SetUp() override {
    ASSERT_TRUE(session_.WaitUntil(
        [&] {
          return session_.RowText(25, 78, 1) == "╝" && session_.RowText(10, 54, 8) == "S  0.0  " &&
                 CountFrames(session_, kOpReadSquelch) >= 2;
        },
        "the start-up screen after a pass", kLimit));
    // The fixed texts this relies on.
    ASSERT_EQ(session_.RowText(10, 3, 9), "145.00000");
    ASSERT_EQ(session_.RowText(10, 15, 3), "FMW");
    ASSERT_EQ(session_.RowText(10, 31, 3), "SIM");
    ASSERT_EQ(session_.RowText(6, 56, 6), "CLOSED");
    start_ = Take(session_);
  }

  // A sanitizer's report, or any other complaint, goes to standard error.
  void TearDown() override { EXPECT_EQ(session_.StderrBesidesSilentRadio(), ""); }

  // From the start of the next idle pass for `passes` passes or until
  // `until`: the screen as the pass before left it. Its cells stay put
  // until this pass's squelch is shown, after the Read S-meter request.
  // `checked` is told of every pass found right.
  bool CheckPasses(int passes, Clock::time_point until = Clock::time_point::max(),
                   const std::function<void()>& checked = {}) {
    for (int pass = 0; pass < passes && Clock::now() < until; ++pass) {
      const size_t squelches = CountFrames(session_, kOpReadSquelch);
      if (!session_.WaitUntil([&] { return CountFrames(session_, kOpReadSquelch) > squelches; },
                              "the next pass", kLimit)) {
        return false;
      }
      const size_t meters = CountFrames(session_, kOpReadSMeter);
      std::string problems;
      session_.WaitUntil(
          [&] {
            problems = ScreenProblems(session_, start_);
            return problems.empty() || CountFrames(session_, kOpReadSMeter) > meters;
          },
          "the screen of the pass", kLimit);
      if (!problems.empty()) {
        ADD_FAILURE() << "after " << pass << " passes:\n" << problems << session_.ScreenDump();
        return false;
      }
      if (checked) checked();
    }
    return true;
  }

  Session session_;
  Snapshot start_{};
};

// The frames after `from`, none but polls and `allowed`.
std::string UnexpectedFrames(const Session& session, size_t from, std::set<uint8_t> allowed) {
  const std::vector<std::string> frames = session.RadioFrames();
  std::string unexpected;
  for (size_t i = from; i < frames.size(); ++i) {
    if (!IsPoll(frames[i]) &&
        (allowed.count(Opcode(frames[i])) == 0 || frames[i].substr(0, 4) != std::string(4, '\0'))) {
      unexpected += Escaped(frames[i]) + " ";
    }
  }
  return unexpected;
}

// The screen the orderly shutdown leaves: blank in the terminal's own
// colours, as the PC console's white on black is shown.
int CellsNotBlankInTheTerminalsColours(const Session& session) {
  int wrong = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const TerminalCell cell = session.Cell(column, row);
      if (cell.character != U' ' || cell.foreground != kTerminalColour ||
          cell.background != kTerminalColour) {
        ++wrong;
      }
    }
  }
  return wrong;
}

// The last frames on the line are `ending`, and nothing between `from` and
// them but polls.
void ExpectEndingFrames(Session& session, size_t from, const std::vector<uint8_t>& ending) {
  auto ends = [&] {
    const std::vector<std::string> frames = session.RadioFrames();
    if (frames.size() < from + ending.size()) return false;
    for (size_t i = 0; i < ending.size(); ++i) {
      if (frames[frames.size() - ending.size() + i] != Frame(ending[i])) return false;
    }
    return true;
  };
  // The line may deliver the last frames a moment after the program ended.
  EXPECT_TRUE(session.WaitUntil(ends, "the last frames", kStretch * 5s));
  const std::vector<std::string> frames = session.RadioFrames();
  for (size_t i = from; i + ending.size() < frames.size(); ++i) {
    EXPECT_TRUE(IsPoll(frames[i])) << "frame " << i << ": " << Escaped(frames[i]);
  }
  EXPECT_EQ(session.RadioBytes().size() % 5, 0u) << "whole frames only";
}

// --- A flooding radio ---------------------------------------------------------

struct Menu {
  const char* name;
  Key key;
  int column;  // where its box's top left corner stands on row 16
};

void PrintTo(const Menu& menu, std::ostream* out) { *out << menu.name; }

class FaultsFloodTest : public FaultsTest, public ::testing::WithParamInterface<Menu> {
 protected:
  // Opens the menu, floods the line with a megabyte, closes the menu and
  // checks the passes that follow.
  void FloodWithTheMenuOpen() {
    session_.Press(GetParam().key);
    ASSERT_TRUE(session_.WaitUntil(
        [&] { return session_.RowText(16, GetParam().column, 1) == "╔"; }, "the menu", kLimit));
    session_.RadioFlood(Bytes(random_, 1 << 20));
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.RadioQueued() == 0; },
                                   "the line to take the megabyte", kLimit));
    ASSERT_TRUE(session_.Running());
    session_.Press(Key::kEsc);
    ASSERT_TRUE(
        session_.WaitUntil([&] { return session_.RowText(16, GetParam().column, 1) != "╔"; },
                           "the menu closed", kLimit));
    // What is left of the flood is read as answers; then the polls see none.
    ASSERT_TRUE(CheckPasses(3));
    EXPECT_EQ(session_.RowText(10, 54, 8), "S  0.0  ");
    EXPECT_EQ(session_.RowText(6, 56, 6), "CLOSED");
  }

  std::mt19937 random_{test_seed::Seed(1)};
};

TEST_P(FaultsFloodTest, MegabyteWhileAMenuIsOpenLeavesTheScreenAndTheMemory) {
  // Resident memory once the program has settled into its passes.
  ASSERT_TRUE(CheckPasses(2));
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer's runtime keeps a history of each thread's memory
  // accesses, which the receive thread fills up to its bound on the first
  // megabyte: measure over a second one.
  FloodWithTheMenuOpen();
  ASSERT_FALSE(HasFatalFailure());
#endif
  const long resident_before = session_.ResidentKib();
  const int descriptors_before = session_.OpenDescriptors();
  ASSERT_GT(resident_before, 0);

  FloodWithTheMenuOpen();
  ASSERT_FALSE(HasFatalFailure());

  const long resident_after = session_.ResidentKib();
  RecordProperty("resident_kib_before", static_cast<int>(resident_before));
  RecordProperty("resident_kib_after", static_cast<int>(resident_after));
#ifdef SKELDAVO_TEST_EMULATED
  // The emulator's own translations of code first run by the flood live in
  // the same process: its resident memory is no measure of the program's.
  std::printf("resident memory not held under the emulator: %ld KiB, then %ld KiB\n",
              resident_before, resident_after);
#else
  EXPECT_LE(resident_after, resident_before + 512)
      << "resident memory grew from " << resident_before << " KiB to " << resident_after << " KiB";
#endif
  EXPECT_EQ(session_.OpenDescriptors(), descriptors_before);
  EXPECT_EQ(UnexpectedFrames(session_, 0, {}), "");
  session_.Press(Key::kEsc);
  EXPECT_EQ(session_.WaitForExit(kLimit), 0);
}

INSTANTIATE_TEST_SUITE_P(Menus, FaultsFloodTest,
                         ::testing::Values(Menu{"Ctcss", Key::kF7, 6},
                                           Menu{"Satellite", Key::kF9, 8}),
                         [](const ::testing::TestParamInfo<Menu>& menu) {
                           return std::string(menu.param.name);
                         });

// --- A radio that answers rubbish ---------------------------------------------

TEST_F(FaultsTest, RandomAnswersToEveryRequestShowOnlyTextsTheCellsMayHold) {
  const unsigned seed = test_seed::Seed(std::random_device{}());
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> count(0, 20);
  session_.AnswerRadio([&](const std::string&) { return Bytes(random, count(random)); });

  // Which forms the cells were seen in: a check that saw only one would
  // prove little.
  std::set<std::string> forms;
  const Clock::time_point until = Clock::now() + kBabbleTime;
  EXPECT_TRUE(CheckPasses(1 << 20, until, [&] {
    forms.insert(session_.RowText(kSquelch.row, kSquelch.column, kSquelch.width));
    forms.insert(session_.RowText(kSMeter.row, kSMeter.column, 3) == "S9+" ? "S9+" : "S ");
  }));
  EXPECT_EQ(forms.count("S9+") + forms.count("S ") + forms.count("CLOSED"), 3u);
  EXPECT_TRUE(session_.Running());
  session_.Press(Key::kEsc);
  EXPECT_EQ(session_.WaitForExit(kLimit), 0);
  session_.AnswerRadio(nullptr);
  EXPECT_EQ(UnexpectedFrames(session_, 0, {kOpCatOff}), "");
}

// --- A line that goes away ----------------------------------------------------

TEST_F(FaultsTest, LineClosedTheProgramGoesOnWithoutSpinning) {
  session_.CloseRadio();
  const double cpu_before = session_.CpuSeconds();
  const Clock::time_point start = Clock::now();
  std::set<std::string> clocks;
  double cpu = -1;
  double wall = 0;
  // The CPU time over three seconds, and the clock seen to change at least
  // twice.
  EXPECT_TRUE(session_.WaitUntil(
      [&] {
        clocks.insert(session_.RowText(kUtcClock.row, kUtcClock.column, kUtcClock.width));
        if (cpu < 0 && Clock::now() - start >= 3s) {
          cpu = session_.CpuSeconds() - cpu_before;
          wall = std::chrono::duration<double>(Clock::now() - start).count();
        }
        return cpu >= 0 && clocks.size() >= 3;
      },
      "the clock to go on", kLimit));
  EXPECT_LT(cpu, 0.3) << "CPU seconds over " << wall << " s with the line gone";
  RecordProperty("cpu_ms_with_the_line_gone", static_cast<int>(cpu * 1000));
  ASSERT_TRUE(session_.Running());

  // A command is refused with the bell, and the program still takes keys.
  const int bells = session_.Terminal().Bells();
  session_.Press(Key::kF10);
  EXPECT_TRUE(session_.WaitUntil([&] { return session_.Terminal().Bells() > bells; }, "the bell",
                                 kLimit));
  EXPECT_EQ(session_.RowText(6, 3, 5), " OFF ");
  session_.Press(Key::kEsc);
  EXPECT_EQ(session_.WaitForExit(kLimit), 0);
  ExpectTerminalGivenBack(session_);
}

// --- The terminal hangs up with the transmitter keyed -------------------------

TEST_F(FaultsTest, TerminalHangingUpWithPttKeyedUnkeysThenSwitchesCatOff) {
  session_.Press(Key::kF5);
  ASSERT_TRUE(
      session_.WaitUntil([&] { return CountFrames(session_, kOpPttOn) == 1; }, "PTT on", kLimit));
  const size_t keyed = session_.RadioFrames().size();
  session_.CloseTerminal();
  EXPECT_EQ(session_.WaitForExit(kLimit), 0);
  ExpectEndingFrames(session_, keyed, {kOpPttOff, kOpCatOff});
}

// --- An end signal in the middle of a command ---------------------------------

struct Interrupted {
  const char* name;
  Key key;
  std::string typed;
  // What shows that the command is under way.
  int column, row;
  std::string shown;
  std::optional<uint8_t> sent;  // the frame the command sends at once
  std::vector<uint8_t> ending;  // the last frames
};

void PrintTo(const Interrupted& command, std::ostream* out) { *out << command.name; }

class FaultsEndSignalTest : public FaultsTest, public ::testing::WithParamInterface<Interrupted> {};

TEST_P(FaultsEndSignalTest, SigtermEndsAsEscDoesAndSendsNothingOfTheCommand) {
  const Interrupted& command = GetParam();
  session_.Press(command.key);
  session_.SendKeys(command.typed);
  ASSERT_TRUE(session_.WaitUntil(
      [&] {
        return session_.RowText(command.row, command.column).rfind(command.shown, 0) == 0 &&
               (!command.sent || CountFrames(session_, *command.sent) == 1);
      },
      "the command under way", kLimit));
  const size_t before = session_.RadioFrames().size();
  session_.Signal(SIGTERM);
  EXPECT_EQ(session_.WaitForExit(kLimit), 0);
  ExpectEndingFrames(session_, before, command.ending);
  EXPECT_EQ(UnexpectedFrames(session_, 0, {kOpPttOn, kOpPttOff, kOpCatOff}), "");
  EXPECT_EQ(CellsNotBlankInTheTerminalsColours(session_), 0) << session_.ScreenDump();
  ExpectTerminalGivenBack(session_);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FaultsEndSignalTest,
    ::testing::Values(
        Interrupted{"FrequencyEntry", Key::kF2, "14", 3, 10, "14       ", {}, {kOpCatOff}},
        Interrupted{"ModeEntry", Key::kF3, "US", 15, 10, "US ", {}, {kOpCatOff}},
        Interrupted{"ShiftBox", Key::kF4, "", 8, 18, "║ Your options are", {}, {kOpCatOff}},
        Interrupted{"PttKeyed", Key::kF5, "", 10, 6, " TX ", kOpPttOn, {kOpPttOff, kOpCatOff}}),
    [](const ::testing::TestParamInfo<Interrupted>& command) {
      return std::string(command.param.name);
    });

// --- A second copy on the same port -------------------------------------------

TEST_F(FaultsTest, SecondCopyOnTheSamePortIsRefusedAndTheFirstGoesOn) {
  Launch second_launch;
  second_launch.port = session_.RadioPath();
  const size_t before = session_.RadioFrames().size();
  {
    Session second(second_launch);
    EXPECT_EQ(second.WaitForExit(kLimit), 1);
    EXPECT_EQ(second.Stderr(),
              "skeldavo: " + session_.RadioPath() + " is in use by another program\n");
    EXPECT_EQ(second.TerminalBytes(), "") << "nothing drawn";
  }
  // The first goes on polling, and nothing but its polls reached the line.
  EXPECT_TRUE(CheckPasses(2));
  EXPECT_EQ(UnexpectedFrames(session_, 0, {}), "");
  EXPECT_EQ(session_.RadioBytes().size() % 5, 0u);
  session_.Press(Key::kF10);
  EXPECT_TRUE(session_.WaitUntil([&] { return session_.RowText(6, 3, 5) == " ON  "; },
                                 "CAT shown on", kLimit));
  EXPECT_TRUE(
      session_.WaitUntil([&] { return CountFrames(session_, kOpCatOn) == 1; }, "CAT on", kLimit));
  session_.Press(Key::kEsc);
  EXPECT_EQ(session_.WaitForExit(kLimit), 0);
  EXPECT_TRUE(session_.WaitUntil([&] { return CountFrames(session_, kOpCatOff) == 1; }, "CAT off",
                                 kStretch * 5s));
  EXPECT_EQ(session_.RadioFrames().back(), Frame(kOpCatOff));
  EXPECT_EQ(UnexpectedFrames(session_, before, {kOpCatOn, kOpCatOff}), "");
}

}  // namespace
}  // namespace e2e
