/*
 * Bytes from the line are gathered into frames, each frame is obeyed by a simulated radio, and the
 * result becomes an optional answer byte and words for a log. FrameAssembler::Feed yields a frame,
 * Radio::Apply updates the state and picks the answer, PollThinner::Words decides whether the
 * outcome deserves a line, and LogLine lays it out. The Signal that Radio reads from is built
 * beforehand, from a command argument by way of ParseSignal. Time comes in as a parameter, so
 * calls to the assembler need times that do not run backwards. Apply counts complete frames only;
 * bytes handed back as dropped or stale reach the statistics through a separate CountIncomplete
 * call.
 */
#include "sim/sim_core.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>

#include "platform/linux/reason.h"
#include "platform/pc/printable.h"

namespace sim {

// The gap is judged before the new byte is stored, so a late byte starts a frame instead of
// finishing the old one. With bytes at 0, 10 and 115 ms, the third comes 105 ms after the second:
// the first two go out in `dropped` and the third is alone in `pending_`. A pause of exactly 100
// ms also splits.
FrameAssembler::Result FrameAssembler::Feed(uint8_t byte, Millis at) {
  Result result;
  if (!pending_.empty() && at - last_byte_ >= kFrameGap) result.dropped.swap(pending_);
  last_byte_ = at;
  pending_.push_back(byte);
  if (pending_.size() == cat::kFrameLength) {
    Frame frame{};
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = pending_[i];
    result.frame = frame;
    pending_.clear();
  }
  return result;
}

// Uses the same test as Feed, and the swap empties `pending_`, so an unfinished frame is handed
// out once, by whichever of the two notices the pause first.
std::vector<uint8_t> FrameAssembler::TakeStale(Millis now) {
  std::vector<uint8_t> stale;
  if (!pending_.empty() && now - last_byte_ >= kFrameGap) stale.swap(pending_);
  return stale;
}

// Each Feed moves this time or clears it, so a caller that sleeps until then has to ask again
// after every byte.
std::optional<Millis> FrameAssembler::StaleAt() const {
  if (pending_.empty()) return std::nullopt;
  return last_byte_ + kFrameGap;
}

// An empty cycle becomes a single 0, because Peek indexes the cycle and Take divides by its size.
// The test looks at the member since the parameter has already been moved from.
Signal::Signal(std::vector<uint8_t> cycle) : cycle_(std::move(cycle)) {
  if (cycle_.empty()) cycle_.push_back(0);
}

Signal Signal::Quiet() { return Signal({0}); }

Signal Signal::Steady(uint8_t value) { return Signal({value}); }

// The way up gives 0 to 180, 31 values; the way down gives 174 to 6, 29 values. Leaving both ends
// out of the second loop keeps 180 and, at the wrap, 0 from being answered twice in a row.
Signal Signal::Sweep() {
  std::vector<uint8_t> cycle;
  for (int value = 0; value <= kSweepTop; value += kSweepStep) {
    cycle.push_back(static_cast<uint8_t>(value));
  }
  for (int value = kSweepTop - kSweepStep; value > 0; value -= kSweepStep) {
    cycle.push_back(static_cast<uint8_t>(value));
  }
  return Signal(std::move(cycle));
}

uint8_t Signal::Take() {
  const uint8_t value = cycle_[next_];
  next_ = (next_ + 1) % cycle_.size();
  return value;
}

std::string Quoted(std::string_view text) { return "'" + platform::Printable(text) + "'"; }

// from_chars takes a minus sign but no leading blank or plus, and reports a number too big for
// long as an error. Comparing `stop` with the end refuses trailing text such as "12x". The range
// is checked on the long, so 256 is refused before a caller narrows it to a byte.
std::optional<long> ParseNumber(std::string_view text, long lowest, long highest) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

namespace {

// The next line of `in` without its line end, read byte by byte so that
// nothing past the limits is ever held or read; `total` counts the bytes of
// the whole file.
enum class LineRead { kLine, kEnd, kTooLong, kTooLarge };

// A last line without a line end still counts as a line; kEnd comes only when nothing was read
// before the end. Line ends count towards `total`, and a file of exactly the limit passes.
LineRead NextLine(std::istream& in, size_t& total, std::string& line) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) return line.empty() ? LineRead::kEnd : LineRead::kLine;
    if (++total > kMaxSignalFileBytes) return LineRead::kTooLarge;
    if (c == '\n') return LineRead::kLine;
    // Tested after the line end, so a line of exactly 256 bytes is accepted and the 257th byte is
    // what fails it.
    if (line.size() == kMaxSignalLineBytes) return LineRead::kTooLong;
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace

std::vector<uint8_t> ParseSignalValues(std::istream& in, std::string* error) {
  std::vector<uint8_t> values;
  std::string line;
  size_t total = 0;
  // Blank and comment lines advance the number too, so an error names the line as an editor shows
  // it.
  for (int number = 1;; ++number) {
    const LineRead read = NextLine(in, total, line);
    if (read == LineRead::kEnd) break;
    if (read == LineRead::kTooLarge) {
      *error = "larger than " + std::to_string(kMaxSignalFileBytes) +
               " bytes, more than a signal file may hold";
      return {};
    }
    if (read == LineRead::kTooLong) {
      *error = "line " + std::to_string(number) + ": longer than " +
               std::to_string(kMaxSignalLineBytes) + " bytes";
      return {};
    }
    // Counting '\r' as a blank lets files with CRLF line ends through. A '#' matters only as the
    // first non-blank character: "12 # note" reaches ParseNumber and is refused.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t last = line.find_last_not_of(" \t\r");
    const auto value = ParseNumber(std::string_view(line).substr(first, last - first + 1), 0, 255);
    if (!value) {
      *error = "line " + std::to_string(number) + ": not a value from 0 to 255: " +
               platform::Printable(line);
      return {};
    }
    values.push_back(static_cast<uint8_t>(*value));
  }
  if (values.empty()) *error = "no values in the file";
  return values;
}

namespace {

// What a regular file at `path` holds, up to one byte past the size limit
// (enough for ParseSignalValues to tell that it is over). Anything else is
// refused without a wait: a FIFO is opened without waiting for a writer and
// then refused, a directory or a device is never read.
std::optional<std::string> ReadSignalFile(const std::string& path, std::string* why) {
  // O_NOCTTY keeps a terminal named by mistake from becoming the controlling one, and O_CLOEXEC
  // keeps the descriptor out of programs started later.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = platform::Reason(errno);
    return std::nullopt;
  }
  struct stat opened {};
  // Asking about the open descriptor, not the path, means the file checked is the file read, even
  // if the path is replaced in between.
  if (fstat(fd, &opened) != 0) {
    *why = platform::Reason(errno);
    close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(opened.st_mode)) {
    const char* kind = S_ISFIFO(opened.st_mode)                             ? "a FIFO"
                       : S_ISDIR(opened.st_mode)                            ? "a directory"
                       : S_ISCHR(opened.st_mode) || S_ISBLK(opened.st_mode) ? "a device"
                                                                            : "not a regular file";
    *why = std::string(kind) + "; file: takes a regular file";
    close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  while (bytes.size() <= kMaxSignalFileBytes) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    // A read interrupted by a signal is tried again; this has to come before the general failure
    // test, which would give up.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = platform::Reason(errno);
      close(fd);
      return std::nullopt;
    }
    // The loop condition leaves room for at least one byte here. After sixteen full chunks the
    // text holds exactly 1048576 bytes, so one more read follows and adds at most a single byte,
    // which ends the loop.
    bytes.append(chunk, static_cast<size_t>(std::min<ssize_t>(got, kMaxSignalFileBytes + 1 - bytes.size())));
  }
  close(fd);
  return bytes;
}

}  // namespace

// `quiet` and `sweep` must match whole, while the other two forms match by prefix and hand over
// the rest. On success `error` is left untouched.
std::optional<Signal> ParseSignal(std::string_view argument, std::string* error) {
  if (argument == "quiet") return Signal::Quiet();
  if (argument == "sweep") return Signal::Sweep();
  constexpr std::string_view kSteady = "steady:";
  constexpr std::string_view kFile = "file:";
  if (argument.starts_with(kSteady)) {
    const auto value = ParseNumber(argument.substr(kSteady.size()), 0, 255);
    if (!value) {
      *error = "--signal steady:N needs N from 0 to 255, not " + Quoted(argument);
      return std::nullopt;
    }
    return Signal::Steady(static_cast<uint8_t>(*value));
  }
  if (argument.starts_with(kFile)) {
    const std::string path(argument.substr(kFile.size()));
    std::string why;
    // A bare "file:" never reaches open; `why` stays empty and the message then ends after the
    // quoted path.
    std::optional<std::string> bytes = path.empty() ? std::nullopt : ReadSignalFile(path, &why);
    if (!bytes) {
      *error = "--signal file: cannot read " + Quoted(path) + (why.empty() ? "" : ": " + why);
      return std::nullopt;
    }
    std::istringstream in(std::move(*bytes));
    std::vector<uint8_t> values = ParseSignalValues(in, &why);
    if (values.empty()) {
      *error = platform::Printable(path) + ": " + why;
      return std::nullopt;
    }
    return Signal(std::move(values));
  }
  *error = "--signal must be quiet, steady:N, sweep or file:PATH, not " + Quoted(argument);
  return std::nullopt;
}

Radio::Radio(Signal signal, int squelch_threshold)
    : signal_(std::move(signal)), squelch_threshold_(squelch_threshold) {}

namespace {

std::string HexByte(uint8_t byte) { return cat::HexBytes(&byte, 1); }

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Returns a reference to the argument or to a static string, so the result must not outlive the
// value passed in.
const std::string& OrNotSet(const std::string& value) {
  static const std::string kNotSet = "not set";
  return value.empty() ? kNotSet : value;
}

const char* CtcssWords(RadioState::Ctcss ctcss) {
  switch (ctcss) {
    case RadioState::Ctcss::kEncodeDecode:
      return "encode/decode";
    case RadioState::Ctcss::kEncode:
      return "encode";
    case RadioState::Ctcss::kOff:
      break;
  }
  return "off";
}

}  // namespace

// The frame is counted before decoding, so `frames` includes the unknown ones. An unknown frame
// changes nothing but the counts and gets no answer. Commands carrying a value are finished in the
// first switch; those without go on to the second, by opcode.
Radio::Outcome Radio::Apply(const Frame& frame) {
  ++state_.frames;
  const texts::Text text{frame[0], frame[1], frame[2], frame[3], frame[4]};
  const std::optional<cat::DecodedFrame> decoded = cat::DecodeFrame(text);
  if (!decoded) {
    ++state_.unknown_frames;
    return {"unknown frame", std::nullopt, ""};
  }
  const cat::Command* command = decoded->command;
  const std::string& value = decoded->value;
  // The distance from the start of the catalogue is the counter's index, which requires `command`
  // to point into kCatalogue itself, not at a copy.
  ++state_.by_command[static_cast<size_t>(command - cat::kCatalogue.data())];

  Outcome outcome{cat::DescribeFrame(*decoded), std::nullopt, ""};
  switch (command->parameters) {
    case cat::Parameters::kFrequency:
      if (command->opcode == cat::kOpSetFrequency) state_.frequency = value;
      if (command->opcode == cat::kOpSetSatRxFrequency) state_.sat_rx_frequency = value;
      if (command->opcode == cat::kOpSetSatTxFrequency) state_.sat_tx_frequency = value;
      return outcome;
    case cat::Parameters::kMode:
      if (command->opcode == cat::kOpSetMode) state_.mode = value;
      if (command->opcode == cat::kOpSetSatRxMode) state_.sat_rx_mode = value;
      if (command->opcode == cat::kOpSetSatTxMode) state_.sat_tx_mode = value;
      return outcome;
    case cat::Parameters::kOffset:
      state_.offset = value;
      return outcome;
    case cat::Parameters::kNone:
      break;
  }
  switch (command->opcode) {
    case cat::kOpCatOn:
    case cat::kOpCatOff:
      // Both opcodes of a pair share a branch, and the comparison yields the new flag. Repeating a
      // command leaves the flag as it was.
      state_.cat_on = command->opcode == cat::kOpCatOn;
      break;
    case cat::kOpPttOn:
    case cat::kOpPttOff:
      state_.ptt_on = command->opcode == cat::kOpPttOn;
      break;
    case cat::kOpAqsOn:
    case cat::kOpAqsOff:
      state_.aqs_on = command->opcode == cat::kOpAqsOn;
      break;
    case cat::kOpFullDuplexOn:
    case cat::kOpFullDuplexOff:
      state_.full_duplex_on = command->opcode == cat::kOpFullDuplexOn;
      break;
    case cat::kOpCtcssEncodeDecode:
      state_.ctcss = RadioState::Ctcss::kEncodeDecode;
      break;
    case cat::kOpCtcssEncode:
      state_.ctcss = RadioState::Ctcss::kEncode;
      break;
    case cat::kOpCtcssOff:
      state_.ctcss = RadioState::Ctcss::kOff;
      break;
    case cat::kOpReadSquelch: {
      // Peek leaves the signal where it is, so repeated squelch reads agree until an S-meter read.
      // With threshold 80 and a current value of 84, this answers 80h (open) and the next S-meter
      // read answers 54h.
      const bool open = SquelchOpen(signal_.Peek());
      outcome.answer = open ? kSquelchOpenAnswer : kSquelchClosedAnswer;
      outcome.answer_words = HexByte(*outcome.answer) + (open ? "h (open)" : "h (closed)");
      outcome.words += ": answered " + outcome.answer_words;
      break;
    }
    case cat::kOpReadSMeter:
      // The one step that advances the signal: its pace is set by S-meter reads, not by time.
      outcome.answer = signal_.Take();
      outcome.answer_words = HexByte(*outcome.answer) + "h";
      outcome.words += ": answered " + outcome.answer_words;
      break;
    default:
      break;
  }
  return outcome;
}

std::vector<std::string> Radio::Summary() const {
  const RadioState& s = state_;
  std::vector<std::string> lines;
  lines.push_back("frames " + std::to_string(s.frames) + ", unknown " +
                  std::to_string(s.unknown_frames) + ", incomplete " +
                  std::to_string(s.incomplete_frames));
  lines.push_back(std::string("CAT ") + OnOff(s.cat_on) + ", PTT " + OnOff(s.ptt_on) + ", AQS " +
                  OnOff(s.aqs_on) + ", full duplex " + OnOff(s.full_duplex_on) + ", CTCSS " +
                  CtcssWords(s.ctcss));
  lines.push_back("frequency " + OrNotSet(s.frequency) + ", mode " + OrNotSet(s.mode) +
                  ", shift " + OrNotSet(s.offset));
  lines.push_back("satellite rx frequency " + OrNotSet(s.sat_rx_frequency) + ", mode " +
                  OrNotSet(s.sat_rx_mode));
  lines.push_back("satellite tx frequency " + OrNotSet(s.sat_tx_frequency) + ", mode " +
                  OrNotSet(s.sat_tx_mode));
  std::string counts;
  // Counts come out in catalogue order, not in order of arrival, and commands never received are
  // left out.
  for (size_t i = 0; i < cat::kCatalogue.size(); ++i) {
    if (s.by_command[i] == 0) continue;
    counts += counts.empty() ? "" : ", ";
    counts += std::string(cat::kCatalogue[i].name) + " " + std::to_string(s.by_command[i]);
  }
  lines.push_back("by command: " + (counts.empty() ? std::string("none") : counts));
  return lines;
}

// For S-meter answers 0, 0, 0, 6 the first is written, the next two return empty, and the fourth
// is written with ", after 2 more that answered 00h" at its end. Frames without an answer pass
// straight through and do not disturb the counts.
std::optional<std::string> PollThinner::Words(const Frame& frame, const Radio::Outcome& outcome) {
  if (!outcome.answer) return outcome.words;
  const uint8_t opcode = frame[cat::kOpcodeIndex];
  auto poll = std::find_if(polls_.begin(), polls_.end(),
                           [&](const Poll& known) { return known.opcode == opcode; });
  if (poll == polls_.end()) {
    // The new entry has no answer yet, so it differs from any real one and the first poll of each
    // opcode is written. The iterator is taken afresh because push_back may move the elements.
    polls_.push_back({opcode, std::nullopt, "", "", 0});
    poll = polls_.end() - 1;
  }
  if (poll->answer == outcome.answer) {
    ++poll->left_out;
    return std::nullopt;
  }
  std::string words = outcome.words;
  // This uses the previous answer's words, so it must run before the entry is overwritten below.
  if (poll->left_out > 0) {
    words += ", after " + std::to_string(poll->left_out) + " more that answered " +
             poll->answer_words;
  }
  poll->answer = outcome.answer;
  poll->name = outcome.words.substr(0, outcome.words.find(':'));
  poll->answer_words = outcome.answer_words;
  poll->left_out = 0;
  return words;
}

// Clearing each count makes a second call return nothing. The last answer is kept, so a following
// poll with the same answer is still left out.
std::vector<std::string> PollThinner::LeftOut() {
  std::vector<std::string> lines;
  for (Poll& poll : polls_) {
    if (poll.left_out == 0) continue;
    lines.push_back(poll.name + ": " + std::to_string(poll.left_out) + " more answered " +
                    poll.answer_words);
    poll.left_out = 0;
  }
  return lines;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string text = cat::HexBytes(bytes.data(), bytes.size());
  // Two digits a byte and a blank between: 14 characters for five bytes. "14 65" gets nine blanks;
  // longer text is not cut.
  constexpr size_t kFrameWidth = 3 * cat::kFrameLength - 1;
  if (text.size() < kFrameWidth) text.append(kFrameWidth - text.size(), ' ');
  return text;
}

std::string LogLine(std::string_view time, const std::vector<uint8_t>& bytes,
                    std::string_view words) {
  std::string line(time);
  line += "  ";
  // Without bytes the whole column is skipped, not padded, so the words follow the time directly.
  if (!bytes.empty()) line += HexBytes(bytes) + "  ";
  line += words;
  return line;
}

}  // namespace sim
