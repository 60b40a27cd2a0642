// The simulated radio's protocol side: frames in words, frame boundaries
// after a lost byte, and the answers to the two reads.
#include "sim/sim_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using sim::Frame;
using sim::Millis;

// The command code is the last of the five bytes, after four parameter bytes, which are zero for
// both reads.
constexpr Frame kReadSquelch = {0, 0, 0, 0, 0xE7};
constexpr Frame kReadSMeter = {0, 0, 0, 0, 0xF7};

struct FrameCase {
  Frame bytes;
  // The exact text the radio gives for the frame; for the two reads it includes the answer.
  const char* words;
};

// Every command of the catalogue, with values at the edges of the frame
// layouts, and frames that come close to one without being it.
const FrameCase kFrameCases[] = {
    {{0x00, 0x00, 0x00, 0x00, 0x00}, "CAT on"},
    {{0x00, 0x00, 0x00, 0x00, 0x80}, "CAT off"},
    {{0x14, 0x65, 0x20, 0x00, 0x01}, "Set frequency 146.52000 MHz"},
    {{0x05, 0x00, 0x00, 0x00, 0x01}, "Set frequency 050.00000 MHz"},
    {{0x05, 0x39, 0x99, 0x99, 0x01}, "Set frequency 053.99999 MHz"},
    {{0x0C, 0x40, 0x00, 0x00, 0x01}, "Set frequency 1240.0000 MHz"},
    {{0x0C, 0x96, 0x12, 0x34, 0x01}, "Set frequency 1296.1234 MHz"},
    {{0x43, 0x59, 0x10, 0x00, 0x1E}, "Set satellite receive frequency 435.91000 MHz"},
    {{0x14, 0x59, 0x10, 0x00, 0x2E}, "Set satellite transmit frequency 145.91000 MHz"},
    {{0x88, 0x00, 0x00, 0x00, 0x07}, "Set mode FMN"},
    {{0x01, 0x00, 0x00, 0x00, 0x07}, "Set mode USB"},
    {{0x82, 0x00, 0x00, 0x00, 0x07}, "Set mode CWN"},
    {{0x00, 0x00, 0x00, 0x00, 0x17}, "Set satellite receive mode LSB"},
    {{0x02, 0x00, 0x00, 0x00, 0x27}, "Set satellite transmit mode CW"},
    {{0x08, 0x00, 0x00, 0x00, 0x27}, "Set satellite transmit mode FMW"},
    {{0x00, 0x00, 0x00, 0x00, 0x49}, "Set repeater shift plus"},
    {{0x00, 0x00, 0x00, 0x00, 0x09}, "Set repeater shift minus"},
    {{0x00, 0x00, 0x00, 0x00, 0x89}, "Set repeater shift simplex"},
    {{0x00, 0x00, 0x00, 0x00, 0x08}, "PTT on"},
    {{0x00, 0x00, 0x00, 0x00, 0x88}, "PTT off"},
    {{0x00, 0x00, 0x00, 0x00, 0x0A}, "CTCSS encode/decode"},
    {{0x00, 0x00, 0x00, 0x00, 0x4A}, "CTCSS encode"},
    {{0x00, 0x00, 0x00, 0x00, 0x8A}, "CTCSS off"},
    {{0x00, 0x00, 0x00, 0x00, 0x0B}, "AQS on"},
    {{0x00, 0x00, 0x00, 0x00, 0x8B}, "AQS off"},
    {{0x00, 0x00, 0x00, 0x00, 0x0E}, "Full duplex on"},
    {{0x00, 0x00, 0x00, 0x00, 0x8E}, "Full duplex off"},
    {kReadSquelch, "Read squelch: answered 00h (closed)"},
    {kReadSMeter, "Read S-meter: answered 00h"},
    {{0x01, 0x02, 0x03, 0x04, 0x05}, "unknown frame"},
    {{0x00, 0x00, 0x00, 0x00, 0x99}, "unknown frame"},          // no such opcode
    {{0x00, 0x00, 0x01, 0x00, 0x80}, "unknown frame"},          // CAT off with a parameter
    {{0x00, 0x00, 0x00, 0x01, 0x08}, "unknown frame"},          // PTT on with a parameter
    {{0x14, 0x6A, 0x20, 0x00, 0x01}, "unknown frame"},          // not packed decimal
    {{0x0D, 0x96, 0x00, 0x00, 0x01}, "unknown frame"},          // neither layout
    {{0x05, 0x00, 0x00, 0x00, 0x07}, "unknown frame"},          // no such mode
    {{0x01, 0x01, 0x00, 0x00, 0x17}, "unknown frame"},          // mode with a second byte
    {{0x00, 0x01, 0x00, 0x00, 0x49}, "unknown frame"},          // shift with a parameter
};

class SimFrameWords : public testing::TestWithParam<FrameCase> {};

TEST_P(SimFrameWords, AsTheRadioTakesIt) {
  // A new radio for each case, so no case depends on the frames before it. The quiet signal makes
  // both reads answer 00h, as the table expects.
  sim::Radio radio(sim::Signal::Quiet(), sim::kDefaultSquelch);
  EXPECT_EQ(radio.Apply(GetParam().bytes).words, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SimFrameWords, testing::ValuesIn(kFrameCases));

// Sends one long run of frames and checks the state twice, field by field and as the summary's
// lines. The satellite transmit side gets no frame, to show how a value that was never set is kept
// and printed.
TEST(SimRadio, KeepsWhatTheFramesCommandAndCountsThem) {
  sim::Radio radio(sim::Signal::Quiet(), sim::kDefaultSquelch);
  const std::vector<Frame> frames = {
      {0x00, 0x00, 0x00, 0x00, 0x00},  // CAT on
      {0x14, 0x65, 0x20, 0x00, 0x01},  // 146.52000
      {0x01, 0x00, 0x00, 0x00, 0x07},  // USB
      {0x43, 0x59, 0x10, 0x00, 0x1E},  // satellite receive 435.91000
      {0x00, 0x00, 0x00, 0x00, 0x17},  // satellite receive LSB
      {0x00, 0x00, 0x00, 0x00, 0x08},  // PTT on
      {0x00, 0x00, 0x00, 0x00, 0x89},  // simplex: PTT stays on
      {0x00, 0x00, 0x00, 0x00, 0x0B},  // AQS on
      {0x00, 0x00, 0x00, 0x00, 0x0E},  // full duplex on
      {0x00, 0x00, 0x00, 0x00, 0x4A},  // CTCSS encode
      {0x01, 0x02, 0x03, 0x04, 0x05},  // unknown: changes nothing
      kReadSquelch,
      kReadSMeter,
  };
  // The order matters for one pair: simplex comes after PTT on, so a radio that took 0x89 for PTT
  // off would end with PTT off.
  for (const Frame& frame : frames) radio.Apply(frame);

  const sim::RadioState& state = radio.State();
  EXPECT_TRUE(state.cat_on);
  EXPECT_TRUE(state.ptt_on);
  EXPECT_TRUE(state.aqs_on);
  EXPECT_TRUE(state.full_duplex_on);
  EXPECT_EQ(state.ctcss, sim::RadioState::Ctcss::kEncode);
  EXPECT_EQ(state.frequency, "146.52000 MHz");
  EXPECT_EQ(state.mode, "USB");
  EXPECT_EQ(state.offset, "simplex");
  EXPECT_EQ(state.sat_rx_frequency, "435.91000 MHz");
  EXPECT_EQ(state.sat_rx_mode, "LSB");
  // Never set, so it is an empty string in the state; the summary words it as "not set".
  EXPECT_EQ(state.sat_tx_frequency, "");
  // The total takes in the unknown frame and both reads, 13 in all. The summary's counts by
  // command add up to 12, because the unknown frame belongs to no command.
  EXPECT_EQ(state.frames, frames.size());
  EXPECT_EQ(state.unknown_frames, 1u);

  const std::vector<std::string> summary = radio.Summary();
  const std::vector<std::string> expected = {
      "frames 13, unknown 1, incomplete 0",
      "CAT on, PTT on, AQS on, full duplex on, CTCSS encode",
      "frequency 146.52000 MHz, mode USB, shift simplex",
      "satellite rx frequency 435.91000 MHz, mode LSB",
      "satellite tx frequency not set, mode not set",
      "by command: CAT on 1, Set frequency 1, Set satellite receive frequency 1, Set mode 1, "
      "Set satellite receive mode 1, Set repeater shift 1, PTT on 1, CTCSS encode 1, AQS on 1, "
      "Full duplex on 1, Read squelch 1, Read S-meter 1",
  };
  EXPECT_EQ(summary, expected);
}

// The codes 0x88 and 0x89 differ in one bit, so both directions are checked: simplex leaves PTT
// on, and PTT off leaves the shift at simplex.
TEST(SimRadio, PttOffIsNotSimplexAndSimplexIsNotPttOff) {
  sim::Radio radio(sim::Signal::Quiet(), sim::kDefaultSquelch);
  radio.Apply({0x00, 0x00, 0x00, 0x00, 0x08});  // PTT on
  radio.Apply({0x00, 0x00, 0x00, 0x00, 0x49});  // plus
  radio.Apply({0x00, 0x00, 0x00, 0x00, 0x89});  // simplex
  EXPECT_TRUE(radio.State().ptt_on);
  radio.Apply({0x00, 0x00, 0x00, 0x00, 0x88});  // PTT off
  EXPECT_FALSE(radio.State().ptt_on);
  EXPECT_EQ(radio.State().offset, "simplex");
}

// Feeds bytes at the given times and collects what comes out.
class SimAssembly : public testing::Test {
 protected:
  // Every byte of one call arrives at the same moment, so a pause can only fall between calls. The
  // assembler lives as long as the test, and a frame begun in one call can be finished in the
  // next.
  void FeedAt(Millis at, std::vector<uint8_t> bytes) {
    for (uint8_t byte : bytes) {
      sim::FrameAssembler::Result result = assembler_.Feed(byte, at);
      // A single byte can end a stale frame and begin a new one, so the dropped bytes are looked
      // at for each byte and apart from any finished frame.
      if (!result.dropped.empty()) dropped_.push_back(result.dropped);
      if (result.frame) frames_.push_back(*result.frame);
    }
  }

  sim::FrameAssembler assembler_;
  std::vector<Frame> frames_;
  std::vector<std::vector<uint8_t>> dropped_;
};

// Nine bytes come at once and the tenth 3 ms later. The first five make a frame by their count
// alone, and the four left over wait for the last byte.
TEST_F(SimAssembly, FramesBackToBackNeedNoPause) {
  FeedAt(Millis(0), {0x14, 0x65, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
  FeedAt(Millis(3), {0x80});
  ASSERT_EQ(frames_.size(), 2u);
  EXPECT_EQ(frames_[0], (Frame{0x14, 0x65, 0x20, 0x00, 0x01}));
  EXPECT_EQ(frames_[1], (Frame{0x00, 0x00, 0x00, 0x00, 0x80}));
  EXPECT_TRUE(dropped_.empty());
}

TEST_F(SimAssembly, APauseAfterALostByteStartsTheNextFrameAfresh) {
  // Set frequency with its third byte lost, then Read squelch 100 ms later.
  FeedAt(Millis(1000), {0x14, 0x65, 0x00, 0x01});
  // The gap is exactly 100 ms, which already counts as a pause. Without it the first 00 here would
  // complete the broken frame as 14 65 00 01 00, and every later frame would be cut one byte out
  // of place.
  FeedAt(Millis(1100), {0x00, 0x00, 0x00, 0x00, 0xE7});
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0], kReadSquelch);
  ASSERT_EQ(dropped_.size(), 1u);
  EXPECT_EQ(dropped_[0], (std::vector<uint8_t>{0x14, 0x65, 0x00, 0x01}));
}

// At 99 ms, one less than the limit, the two late bytes still complete the frame begun before
// them.
TEST_F(SimAssembly, AShorterPauseKeepsTheFrameTogether) {
  FeedAt(Millis(1000), {0x14, 0x65, 0x20});
  FeedAt(Millis(1099), {0x00, 0x01});
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0], (Frame{0x14, 0x65, 0x20, 0x00, 0x01}));
  EXPECT_TRUE(dropped_.empty());
}

// An unfinished frame can also be collected by time alone, with no further byte arriving: the last
// byte came at 500 ms, so it is stale from 600 ms on and not yet at 599.
TEST_F(SimAssembly, AnUnfinishedFrameGoesStaleAfterThePause) {
  FeedAt(Millis(500), {0x00, 0x00});
  EXPECT_EQ(assembler_.StaleAt(), Millis(600));
  EXPECT_TRUE(assembler_.TakeStale(Millis(599)).empty());
  EXPECT_EQ(assembler_.TakeStale(Millis(600)), (std::vector<uint8_t>{0x00, 0x00}));
  // Taking the stale bytes empties the assembler, so there is no deadline until another byte
  // comes.
  EXPECT_FALSE(assembler_.StaleAt());
  // The next byte begins a frame of its own.
  FeedAt(Millis(601), {0x00, 0x00, 0x00, 0x00, 0xF7});
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0], kReadSMeter);
}

// One poll pass: Read squelch, then Read S-meter.
struct Pass {
  // 0x80 for open or 0x00 for closed.
  uint8_t squelch;
  // The raw signal value, from 0 to 255.
  uint8_t s_meter;
  bool operator==(const Pass&) const = default;
};

// Polls in the order the program does. The squelch read leaves the signal where it is and the
// S-meter read moves it on, so each pass uses up one signal value and both answers in a pass come
// from the same one.
std::vector<Pass> Poll(sim::Radio& radio, size_t passes) {
  std::vector<Pass> answers;
  for (size_t i = 0; i < passes; ++i) {
    const auto squelch = radio.Apply(kReadSquelch).answer;
    const auto s_meter = radio.Apply(kReadSMeter).answer;
    EXPECT_TRUE(squelch && s_meter);
    // A missing answer has already failed the expectation above; 0xFF merely stands in so that the
    // loop can go on without dereferencing an empty optional.
    answers.push_back({squelch.value_or(0xFF), s_meter.value_or(0xFF)});
  }
  return answers;
}

// Creates a file with the given content and returns its path. The caller has to remove it.
std::string WriteTempFile(const std::string& content) {
  // A writable array, not a pointer to a literal, because mkstemp writes the name it chose over
  // the X's.
  char path[] = "/tmp/skeldavo-sim-test-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  // The stream is a temporary, destroyed at the end of this statement, so the content is flushed
  // and the file closed before the path is returned.
  std::ofstream(path) << content;
  return path;
}

struct SignalCase {
  // As ParseSignal takes it, except that a bare "file:" asks the test to write a file and append
  // its path.
  std::string argument;
  // The threshold: the squelch is open when the signal is at or above it.
  int squelch;
  std::vector<Pass> passes;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.argument << " / " << c.squelch; }

class SimSignalAnswers : public testing::TestWithParam<SignalCase> {};

TEST_P(SimSignalAnswers, PollPassesAnswerInTurn) {
  std::string argument = GetParam().argument;
  std::string file;
  if (argument == "file:") {
    // The blank line and the comment are skipped, so the signal is 0, 100, 173. A fourth pass
    // starts again at 0.
    file = WriteTempFile("0\n100\n\n# a comment\n173\n");
    argument += file;
  }
  std::string error;
  std::optional<sim::Signal> signal = sim::ParseSignal(argument, &error);
  // Stops here on a refused argument, because the signal is moved out of the optional next.
  ASSERT_TRUE(signal) << error;
  sim::Radio radio(std::move(*signal), GetParam().squelch);
  EXPECT_EQ(Poll(radio, GetParam().passes.size()), GetParam().passes);
  if (!file.empty()) std::remove(file.c_str());
}

constexpr uint8_t kOpen = 0x80;
constexpr uint8_t kClosed = 0x00;

// The squelch compares with "at least": 80 opens a threshold of 80 and 79 does not, and a
// threshold of 0 is open even with no signal. The sweep's first values, 0, 6, 12 and 18, open a
// threshold of 12 at the third pass.
INSTANTIATE_TEST_SUITE_P(
    Forms, SimSignalAnswers,
    testing::Values(
        SignalCase{"quiet", 80, {{kClosed, 0}, {kClosed, 0}}},
        SignalCase{"quiet", 0, {{kOpen, 0}}},  // a squelch of 0 is always open
        SignalCase{"steady:120", 80, {{kOpen, 120}, {kOpen, 120}}},
        SignalCase{"steady:80", 80, {{kOpen, 80}}},  // at the threshold: open
        SignalCase{"steady:79", 80, {{kClosed, 79}}},
        SignalCase{"steady:255", 255, {{kOpen, 255}}},
        SignalCase{"steady:254", 255, {{kClosed, 254}}},
        // The file's values in turn, then from the top again.
        SignalCase{"file:", 80,
                   {{kClosed, 0}, {kOpen, 100}, {kOpen, 173}, {kClosed, 0}, {kOpen, 100}}},
        SignalCase{"file:", 101, {{kClosed, 0}, {kClosed, 100}, {kOpen, 173}}},
        SignalCase{"sweep", 12, {{kClosed, 0}, {kClosed, 6}, {kOpen, 12}, {kOpen, 18}}}));

TEST(SimSignal, SweepRisesToTheTopAndFallsBackInACycle) {
  sim::Signal sweep = sim::Signal::Sweep();
  const std::vector<uint8_t>& cycle = sweep.Cycle();
  // The top and the bottom each occur once in a cycle. With a top four steps up, the values in
  // steps would be 0, 1, 2, 3, 4, 3, 2, 1: eight, twice the four.
  ASSERT_EQ(cycle.size(), 2u * sim::kSweepTop / sim::kSweepStep);
  EXPECT_EQ(cycle.front(), 0);
  EXPECT_EQ(*std::max_element(cycle.begin(), cycle.end()), sim::kSweepTop);
  for (size_t i = 0; i < cycle.size(); ++i) {
    // The index wraps, so the last value is compared with the first: the repeat must also be a
    // single step, with no jump and no value given twice.
    const int step = cycle[(i + 1) % cycle.size()] - cycle[i];
    EXPECT_EQ(std::abs(step), sim::kSweepStep) << "at " << i;
  }
  // It covers the S-meter's whole scale: 48 and below reads 0, 173 the top.
  EXPECT_LE(cycle.front(), 48);
  EXPECT_GE(sim::kSweepTop, 173);
}

// Follows a signal of 10 and 200 against a threshold of 100. A squelch read looks ahead at the
// value the next S-meter read will return, and only the S-meter read moves on.
TEST(SimSignal, SquelchReadsTheValueTheNextSMeterReadGives) {
  sim::Radio radio(sim::Signal({10, 200}), 100);
  // Two squelch reads in a row leave the signal where it is.
  EXPECT_EQ(radio.Apply(kReadSquelch).answer, kClosed);
  EXPECT_EQ(radio.Apply(kReadSquelch).answer, kClosed);
  EXPECT_EQ(radio.Apply(kReadSMeter).answer, 10);
  // An extra S-meter read (F6) moves it on; the squelch follows.
  EXPECT_EQ(radio.Apply(kReadSquelch).answer, kOpen);
  EXPECT_EQ(radio.Apply(kReadSMeter).answer, 200);
  // The signal has wrapped to 10 and, by giving it, moved on to 200, which is why the squelch read
  // that follows says open.
  EXPECT_EQ(radio.Apply(kReadSMeter).answer, 10);
  EXPECT_EQ(radio.Apply(kReadSquelch).answer, kOpen);
  // A command that is not a read has no answer at all, which is different from an answer of 0.
  EXPECT_EQ(radio.Apply({0x00, 0x00, 0x00, 0x00, 0x80}).answer, std::nullopt);  // CAT off
}

// Each argument must give no signal and some error text. The cases cover an unknown word, a
// missing value, values just outside 0 to 255, trailing characters, a file that cannot be opened,
// one that holds no value and one with a bad value.
TEST(SimSignal, BadArgumentsAndFilesAreRefused) {
  const std::string empty_file = WriteTempFile("\n# nothing\n");
  const std::string bad_file = WriteTempFile("12\n256\n");
  for (const std::string& argument :
       {std::string("loud"), std::string("steady"), std::string("steady:"),
        std::string("steady:256"), std::string("steady:-1"), std::string("steady:5x"),
        std::string("file:"), std::string("file:/nonexistent/skeldavo-signal"),
        "file:" + empty_file, "file:" + bad_file}) {
    std::string error;
    EXPECT_FALSE(sim::ParseSignal(argument, &error)) << argument;
    EXPECT_FALSE(error.empty()) << argument;
  }
  std::string error;
  ASSERT_FALSE(sim::ParseSignal("file:" + bad_file, &error));
  // The message has to lead the user to the fault: 12 on the first line is good, and 256 on the
  // second is one too many.
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  std::remove(empty_file.c_str());
  std::remove(bad_file.c_str());
}

TEST(SimSignal, AFileIsReadOnlyToItsLimits) {
  // One byte over the limit for a line. It is made of digits, so the length has to be noticed
  // before the text is judged as a number.
  const std::string kLongLine(sim::kMaxSignalLineBytes + 1, '1');
  std::string many;  // whole lines of good values, past the size limit
  while (many.size() <= sim::kMaxSignalFileBytes) many += "1\n";
  struct Case {
    std::string content;
    std::string error;
  };
  // The long lines come with and without a line end, so the limit must apply while a line is still
  // being read. The last case holds terminal control bytes, which the message must show escaped,
  // such as \e for 0x1B.
  const Case kCases[] = {
      {"1\n2\n" + kLongLine + "\n", "line 3: longer than 256 bytes"},
      {"0\n" + kLongLine, "line 2: longer than 256 bytes"},  // no line end, and never one
      {std::string(100000, '\0'), "line 1: longer than 256 bytes"},
      {many, "larger than 1048576 bytes, more than a signal file may hold"},
      // The bad line is named, never repeated raw.
      {"1\n\x1b]0;title\x07\x1b[2J\n", "line 2: not a value from 0 to 255: \\e]0;title\\x07\\e[2J"},
  };
  for (const Case& c : kCases) {
    std::istringstream in(c.content);
    std::string error;
    // An empty result is how ParseSignalValues reports failure; no values read before the bad line
    // are handed back.
    EXPECT_TRUE(sim::ParseSignalValues(in, &error).empty()) << c.error;
    EXPECT_EQ(error, c.error);
  }
  // At the limits themselves the values are taken.
  std::string full = std::string(sim::kMaxSignalLineBytes - 1, ' ') + "7\n";
  while (full.size() + 2 <= sim::kMaxSignalFileBytes) full += "8\n";
  std::istringstream in(full);
  std::string error;
  const std::vector<uint8_t> values = sim::ParseSignalValues(in, &error);
  // front() and back() are undefined on an empty vector, so a refusal has to end the test here.
  ASSERT_FALSE(values.empty()) << error;
  EXPECT_EQ(values.front(), 7);
  EXPECT_EQ(values.back(), 8);
}

TEST(SimSignal, FileValuesAllowBlanksAroundThem) {
  // Blanks and tabs are dropped on either side, and so is the carriage return of a line that ends
  // in CR LF.
  std::istringstream in(" 7 \r\n\t255\n0\n");
  std::string error;
  EXPECT_EQ(sim::ParseSignalValues(in, &error), (std::vector<uint8_t>{7, 255, 0})) << error;
}

TEST(SimLog, LinesLineUpWhateverTheNumberOfBytes) {
  EXPECT_EQ(sim::LogLine("12:00:00.000", {0x14, 0x65, 0x20, 0x00, 0x01},
                         "Set frequency 146.52000 MHz"),
            "12:00:00.000  14 65 20 00 01  Set frequency 146.52000 MHz");
  // Five bytes take 14 columns and two take 5, so nine blanks of padding come before the usual two
  // and the words start in the same column.
  EXPECT_EQ(sim::LogLine("12:00:00.000", {0x01, 0x02}, "incomplete frame"),
            "12:00:00.000  01 02           incomplete frame");
  // Without bytes the column is left out altogether, not padded.
  EXPECT_EQ(sim::LogLine("12:00:00.000", {}, "summary: x"), "12:00:00.000  summary: x");
}

}  // namespace

namespace {

// What the thinned log writes for a run of frames, by their words.
std::vector<std::string> ThinnedWords(sim::Radio& radio, const std::vector<Frame>& frames,
                                      sim::PollThinner& thinner) {
  std::vector<std::string> lines;
  for (const Frame& frame : frames) {
    // Every frame is applied, even one whose line will be left out, because the S-meter reads have
    // to move the signal on.
    const sim::Radio::Outcome outcome = radio.Apply(frame);
    // No words means the thinner left the poll out and only counted it.
    if (const auto words = thinner.Words(frame, outcome)) lines.push_back(*words);
  }
  return lines;
}

// A frame that is not a poll, which the thinner must write each time it comes.
constexpr Frame kCatOn = {0, 0, 0, 0, 0x00};

// The squelch answers closed three times, open twice, then closed. The first is written and the
// next two are counted, so the change to open reads "after 2 more"; one repeat of open is counted
// before it closes again. The S-meter is tracked separately in the same way.
TEST(SimPollThinner, WritesAPollOnlyWhenItsAnswerChangesAndEveryOtherFrame) {
  // S-meter 5, 5, 5, 9, 9, 5; the squelch opens at 9.
  sim::Radio radio(sim::Signal({5, 5, 5, 9, 9, 5}), 9);
  sim::PollThinner thinner;
  std::vector<Frame> frames;
  for (int pass = 0; pass < 6; ++pass) {
    frames.push_back(kReadSquelch);
    frames.push_back(kReadSMeter);
    if (pass < 2) frames.push_back(kCatOn);  // the same frame again is still written
  }
  EXPECT_EQ(ThinnedWords(radio, frames, thinner),
            (std::vector<std::string>{
                "Read squelch: answered 00h (closed)",
                "Read S-meter: answered 05h",
                "CAT on",
                "CAT on",
                "Read squelch: answered 80h (open), after 2 more that answered 00h (closed)",
                "Read S-meter: answered 09h, after 2 more that answered 05h",
                "Read squelch: answered 00h (closed), after 1 more that answered 80h (open)",
                "Read S-meter: answered 05h, after 1 more that answered 09h",
            }));
  // The sixth pass changed both answers, from open to closed and from 9 to 5, so both were written
  // and no repeats are pending.
  EXPECT_TRUE(thinner.LeftOut().empty()) << "the last answers were all written";

  // Answers left out at the end are counted there, once.
  frames = {kReadSquelch, kReadSMeter, kReadSquelch, kReadSMeter, kReadSMeter};
  sim::Radio quiet(sim::Signal::Quiet(), 80);
  // A new thinner, because the first still remembers its last answers and would take these polls
  // for repeats of them.
  sim::PollThinner again;
  // Two squelch reads and three S-meter reads, all answering 00h: the first of each kind is
  // written, which leaves one and two to be counted.
  EXPECT_EQ(ThinnedWords(quiet, frames, again).size(), 2u);
  EXPECT_EQ(again.LeftOut(), (std::vector<std::string>{"Read squelch: 1 more answered 00h (closed)",
                                                       "Read S-meter: 2 more answered 00h"}));
  // LeftOut clears the counts as it gives them, so calling it twice does not report the same polls
  // again.
  EXPECT_TRUE(again.LeftOut().empty());
}

}  // namespace
