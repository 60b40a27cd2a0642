// Key decoding: plain bytes, UTF-8 or Latin-1 characters, and the escape
// sequences of the terminal's terminfo entry and of the common terminal
// families (xterm and its kin, VT220, the Linux console, rxvt, screen and
// tmux).
//
// A sequence that starts with ESC [ (CSI) or ESC O (SS3) is first delimited
// by its shape (ECMA-48 5.4: parameter bytes 30h-3Fh, intermediate bytes
// 20h-2Fh, one final byte 40h-7Eh), so that an unknown one is dropped whole;
// then its parameters and final byte are looked up in the tables below. Each
// table row stands for a key with all its modifier forms.
#include "platform/pc/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/pc/cp437.h"
#include "platform/pc/scan_codes.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1B;

// Keys that terminals send as sequences, before modifiers are applied.
enum class Named : uint8_t {
  kNone,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kEnd, kIns, kDel, kPageUp, kPageDown,
  kUp, kDown, kLeft, kRight,
  kBackTab,
  kCount
};

// Modifier bits as xterm encodes them: its parameter is 1 plus these.
constexpr uint8_t kShift = 1;
constexpr uint8_t kAlt = 2;
constexpr uint8_t kCtrl = 4;
constexpr uint8_t kMeta = 8;

// A key's scan codes alone and with Shift, Ctrl or Alt; 0 where the PC
// keyboard has no code of its own for the combination.
struct Scans {
  uint8_t plain, shift, ctrl, alt;
};

constexpr Scans FunctionKey(int index) {
  return {static_cast<uint8_t>(scan::kF1 + index),
          static_cast<uint8_t>(scan::kShiftF1 + index),
          static_cast<uint8_t>(scan::kCtrlF1 + index),
          static_cast<uint8_t>(scan::kAltF1 + index)};
}

constexpr std::array<Scans, static_cast<size_t>(Named::kCount)> kScans = {{
    {0, 0, 0, 0},
    FunctionKey(0), FunctionKey(1), FunctionKey(2), FunctionKey(3),
    FunctionKey(4), FunctionKey(5), FunctionKey(6), FunctionKey(7),
    FunctionKey(8), FunctionKey(9),
    {scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11},
    {scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12},
    {scan::kHome, 0, scan::kCtrlHome, scan::kAltHome},
    {scan::kEnd, 0, scan::kCtrlEnd, scan::kAltEnd},
    {scan::kIns, 0, scan::kCtrlIns, scan::kAltIns},
    {scan::kDel, 0, scan::kCtrlDel, scan::kAltDel},
    {scan::kPageUp, 0, scan::kCtrlPageUp, scan::kAltPageUp},
    {scan::kPageDown, 0, scan::kCtrlPageDown, scan::kAltPageDown},
    {scan::kUp, 0, scan::kCtrlUp, scan::kAltUp},
    {scan::kDown, 0, scan::kCtrlDown, scan::kAltDown},
    {scan::kLeft, 0, scan::kCtrlLeft, scan::kAltLeft},
    {scan::kRight, 0, scan::kCtrlRight, scan::kAltRight},
    {scan::kShiftTab, 0, 0, 0},
}};

// The PC keyboard reports one modifier, ranking Alt over Ctrl over Shift;
// Meta counts as Alt. A modifier without a code of its own is dropped.
constexpr uint8_t ScanFor(Named key, unsigned mods) {
  const Scans& s = kScans[static_cast<size_t>(key)];
  if ((mods & (kAlt | kMeta)) != 0 && s.alt != 0) return s.alt;
  if ((mods & kCtrl) != 0 && s.ctrl != 0) return s.ctrl;
  if ((mods & kShift) != 0 && s.shift != 0) return s.shift;
  return s.plain;
}

// A key and the modifiers that its sequence implies.
struct Target {
  Named key = Named::kNone;
  uint8_t mods = 0;
};

// CSI n ~, by n. VT220 numbering (1 Find and 4 Select are Home and End in
// today's terminals), rxvt's 7/8 for Home/End and 11-15 for F1-F5, and the
// numbers past F12 that rxvt and the Linux console send for Shift-F3 to
// Shift-F10 (Shift-F1 and Shift-F2 come as F11 and F12 there).
struct TildeRow {
  uint8_t number;
  Target target;
};
constexpr TildeRow kTildeRows[] = {
    {1, {Named::kHome}},          {2, {Named::kIns}},
    {3, {Named::kDel}},           {4, {Named::kEnd}},
    {5, {Named::kPageUp}},        {6, {Named::kPageDown}},
    {7, {Named::kHome}},          {8, {Named::kEnd}},
    {11, {Named::kF1}},           {12, {Named::kF2}},
    {13, {Named::kF3}},           {14, {Named::kF4}},
    {15, {Named::kF5}},           {17, {Named::kF6}},
    {18, {Named::kF7}},           {19, {Named::kF8}},
    {20, {Named::kF9}},           {21, {Named::kF10}},
    {23, {Named::kF11}},          {24, {Named::kF12}},
    {25, {Named::kF3, kShift}},   {26, {Named::kF4, kShift}},
    {28, {Named::kF5, kShift}},   {29, {Named::kF6, kShift}},
    {31, {Named::kF7, kShift}},   {32, {Named::kF8, kShift}},
    {33, {Named::kF9, kShift}},   {34, {Named::kF10, kShift}},
};

// Letter finals: CSI letter and SS3 letter, each with an optional modifier.
struct FinalRow {
  char final_byte;
  Target target;
};
constexpr FinalRow kCsiFinalRows[] = {
    {'A', {Named::kUp}},   {'B', {Named::kDown}},    {'C', {Named::kRight}},
    {'D', {Named::kLeft}}, {'H', {Named::kHome}},    {'F', {Named::kEnd}},
    {'P', {Named::kF1}},   {'Q', {Named::kF2}},      {'R', {Named::kF3}},
    {'S', {Named::kF4}},   {'Z', {Named::kBackTab}},
    // rxvt: Shift with the arrows.
    {'a', {Named::kUp, kShift}},    {'b', {Named::kDown, kShift}},
    {'c', {Named::kRight, kShift}}, {'d', {Named::kLeft, kShift}},
};
constexpr FinalRow kSs3FinalRows[] = {
    {'A', {Named::kUp}},   {'B', {Named::kDown}}, {'C', {Named::kRight}},
    {'D', {Named::kLeft}}, {'H', {Named::kHome}}, {'F', {Named::kEnd}},
    {'P', {Named::kF1}},   {'Q', {Named::kF2}},   {'R', {Named::kF3}},
    {'S', {Named::kF4}},
    // rxvt: Ctrl with the arrows.
    {'a', {Named::kUp, kCtrl}},    {'b', {Named::kDown, kCtrl}},
    {'c', {Named::kRight, kCtrl}}, {'d', {Named::kLeft, kCtrl}},
};
// The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
constexpr FinalRow kLinuxFinalRows[] = {
    {'A', {Named::kF1}}, {'B', {Named::kF2}}, {'C', {Named::kF3}},
    {'D', {Named::kF4}}, {'E', {Named::kF5}},
};

// The numeric keypad in application mode (VT100 DECKPAM) sends SS3 and a
// letter; its keys are the characters printed on them.
struct KeypadRow {
  char final_byte;
  char character;
};
constexpr KeypadRow kKeypadRows[] = {
    {'M', '\r'}, {'X', '='}, {'j', '*'}, {'k', '+'}, {'l', ','},
    {'m', '-'},  {'n', '.'}, {'o', '/'}, {'p', '0'}, {'q', '1'},
    {'r', '2'},  {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'},
    {'w', '7'},  {'x', '8'}, {'y', '9'},
};

// Rows turned into arrays indexed by number or by final byte - 40h.
template <size_t N>
constexpr std::array<Target, 64> IndexTilde(const TildeRow (&rows)[N]) {
  std::array<Target, 64> index{};
  for (const TildeRow& row : rows) index[row.number] = row.target;
  return index;
}
template <size_t N>
constexpr std::array<Target, 64> IndexFinals(const FinalRow (&rows)[N]) {
  std::array<Target, 64> index{};
  for (const FinalRow& row : rows) index[row.final_byte - 0x40] = row.target;
  return index;
}
template <size_t N>
constexpr std::array<char, 64> IndexKeypad(const KeypadRow (&rows)[N]) {
  std::array<char, 64> index{};
  for (const KeypadRow& row : rows) index[row.final_byte - 0x40] = row.character;
  return index;
}
constexpr auto kTildeKeys = IndexTilde(kTildeRows);
constexpr auto kCsiFinals = IndexFinals(kCsiFinalRows);
constexpr auto kSs3Finals = IndexFinals(kSs3FinalRows);
constexpr auto kLinuxFinals = IndexFinals(kLinuxFinalRows);
constexpr auto kKeypadKeys = IndexKeypad(kKeypadRows);

// CSI n $, CSI n ^ and CSI n @ are rxvt's Shift, Ctrl and Ctrl-Shift forms
// of CSI n ~.
constexpr std::optional<uint8_t> TildeSuffixMods(char final_byte) {
  switch (final_byte) {
    case '~': return 0;
    case '$': return kShift;
    case '^': return kCtrl;
    case '@': return kCtrl | kShift;
    default: return std::nullopt;
  }
}

// Byte 0 to 127 on its own. Ctrl-@ has no character, so the PC reports it as
// an extended key; terminals send DEL or BS for Backspace.
constexpr std::array<PcKey, 128> kAsciiKeys = [] {
  std::array<PcKey, 128> keys{};
  for (size_t byte = 1; byte < keys.size(); ++byte)
    keys[byte] = {static_cast<uint8_t>(byte), 0};
  keys[0] = {0, scan::kCtrlAt};
  keys[0x7F] = {0x08, 0};
  return keys;
}();

constexpr DecodeResult Partial() { return {}; }
constexpr DecodeResult Swallowed(size_t consumed) {
  DecodeResult result;
  result.status = DecodeResult::kSwallowed;
  result.consumed = consumed;
  return result;
}
constexpr DecodeResult Complete(size_t consumed, PcKey key) {
  DecodeResult result;
  result.status = DecodeResult::kKey;
  result.consumed = consumed;
  result.key = key;
  return result;
}

constexpr PcKey Extended(uint8_t scan_code) { return {0, scan_code}; }

constexpr bool Printable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }
constexpr bool IsParameterByte(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
constexpr bool IsFinalByte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

SequenceShape::Step SequenceShape::Take(uint8_t byte) {
  const size_t taken = taken_++;
  if (!csi_) {  // SS3 is followed by one byte; xterm puts a modifier in between
    if (!Printable(byte)) return kBroken;
    return IsParameterByte(byte) ? kGoesOn : kEnds;
  }
  if (taken == 0 && byte == '[') {  // the Linux console's ESC [ [ letter
    linux_form_ = true;
    return kGoesOn;
  }
  if (linux_form_) return Printable(byte) ? kEnds : kBroken;
  if (IsFinalByte(byte)) return kEnds;
  // rxvt ends CSI n $ with what would otherwise be an intermediate byte.
  if (byte == '$' && digits_only_ && taken > 0) return kEnds;
  if (!Printable(byte)) return kBroken;
  digits_only_ = digits_only_ && byte >= '0' && byte <= '9';
  return kGoesOn;
}

namespace {

// Where a sequence that starts with ESC [ or ESC O ends, by its shape. A
// control byte, DEL or a byte of 80h and above cannot be part of one: it
// breaks the sequence off and is a key of its own (so Ctrl-C or Esc within
// one is not lost). One that goes on past the longest key's length is no
// key, whatever comes: the scan stops there, so that no byte is looked at
// twice however long the sequence grows.
struct Extent {
  enum Kind { kComplete, kIncomplete, kBroken, kOverlong };
  Kind kind;
  size_t length;  // kComplete: the sequence; kBroken: the bytes before the
                  // break; kIncomplete, kOverlong: the bytes scanned
  SequenceShape shape;  // after those bytes
};

Extent ScanSequence(std::string_view in) {
  SequenceShape shape(in[1]);
  for (size_t i = 2; i < in.size(); ++i) {
    switch (shape.Take(static_cast<uint8_t>(in[i]))) {
      case SequenceShape::kEnds:
        return {Extent::kComplete, i + 1, shape};
      case SequenceShape::kBroken:
        return {Extent::kBroken, i, shape};
      case SequenceShape::kGoesOn:
        if (i + 1 > kLongestSequence) return {Extent::kOverlong, i + 1, shape};
        break;
    }
  }
  return {Extent::kIncomplete, in.size(), shape};
}

// Numeric parameters: digits, at most two of them separated by ';'. Any
// other parameter byte (a private marker, ':' sub-parameters) or an
// intermediate byte makes a form that no key takes.
struct Params {
  std::array<unsigned, 2> value{};  // an empty or missing one is 0
  size_t count = 0;
};

constexpr std::optional<Params> ParseParams(std::string_view bytes) {
  constexpr unsigned kCap = 1000;  // above every number a key uses
  Params params;
  if (bytes.empty()) return params;
  params.count = 1;
  for (const char c : bytes) {
    if (c == ';') {
      if (++params.count > params.value.size()) return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      unsigned& value = params.value[params.count - 1];
      value = std::min(value * 10 + static_cast<unsigned>(c - '0'), kCap);
    } else {
      return std::nullopt;
    }
  }
  return params;
}

// xterm's modifier parameter is 1 plus the modifier bits; empty means none.
constexpr std::optional<uint8_t> ModifierBits(unsigned parameter) {
  if (parameter <= 1) return 0;
  if (parameter > 16) return std::nullopt;
  return static_cast<uint8_t>(parameter - 1);
}

constexpr std::optional<PcKey> KeyOf(Target target, uint8_t mods) {
  if (target.key == Named::kNone) return std::nullopt;
  return Extended(ScanFor(target.key, target.mods | mods));
}

constexpr Target FinalTarget(const std::array<Target, 64>& table, char final_byte) {
  const auto byte = static_cast<uint8_t>(final_byte);
  return byte >= 0x40 && byte < 0x80 ? table[byte - 0x40] : Target{};
}

// A letter final takes no parameter, the modifier alone (an older xterm
// form: ESC O 5 A), or 1 and the modifier (CSI 1;5A).
constexpr std::optional<uint8_t> LetterMods(const Params& params) {
  if (params.count == 0) return 0;
  if (params.count == 1) return ModifierBits(params.value[0]);
  if (params.value[0] > 1) return std::nullopt;
  return ModifierBits(params.value[1]);
}

// The key of a complete CSI sequence, if it is one.
constexpr std::optional<PcKey> CsiKey(std::string_view sequence) {
  const char final_byte = sequence.back();
  const std::string_view body = sequence.substr(2, sequence.size() - 3);
  if (body == "[") return KeyOf(FinalTarget(kLinuxFinals, final_byte), 0);
  const std::optional<Params> params = ParseParams(body);
  if (!params) return std::nullopt;
  if (const std::optional<uint8_t> suffix = TildeSuffixMods(final_byte)) {
    // CSI n ~, CSI n;modifier ~ and rxvt's CSI n $ (no modifier there).
    if (params->count == 0 || (final_byte != '~' && params->count != 1)) return std::nullopt;
    const std::optional<uint8_t> mods = ModifierBits(params->value[1]);
    if (!mods || params->value[0] >= kTildeKeys.size()) return std::nullopt;
    return KeyOf(kTildeKeys[params->value[0]], static_cast<uint8_t>(*suffix | *mods));
  }
  const std::optional<uint8_t> mods = LetterMods(*params);
  if (!mods) return std::nullopt;
  return KeyOf(FinalTarget(kCsiFinals, final_byte), *mods);
}

// The key of a complete SS3 sequence, if it is one.
constexpr std::optional<PcKey> Ss3Key(std::string_view sequence) {
  const char final_byte = sequence.back();
  const std::optional<Params> params = ParseParams(sequence.substr(2, sequence.size() - 3));
  if (!params) return std::nullopt;
  if (params->count == 0) {
    const auto byte = static_cast<uint8_t>(final_byte);
    if (IsFinalByte(byte) && kKeypadKeys[byte - 0x40] != 0)
      return PcKey{static_cast<uint8_t>(kKeypadKeys[byte - 0x40]), 0};
  }
  const std::optional<uint8_t> mods = LetterMods(*params);
  if (!mods) return std::nullopt;
  return KeyOf(FinalTarget(kSs3Finals, final_byte), *mods);
}

// A character that the PC has, or nothing.
DecodeResult FromCodePoint(char32_t code_point, size_t consumed) {
  const int code = Cp437FromUnicode(code_point);
  if (code <= 0) return Swallowed(consumed);
  return Complete(consumed, {static_cast<uint8_t>(code), 0});
}

// One UTF-8 character (RFC 3629, section 4). An invalid byte is dropped on
// its own; a character broken off by a byte that cannot continue it is
// dropped up to that byte, which is then decoded afresh.
DecodeResult DecodeUtf8(std::string_view in, bool expired) {
  const auto lead = static_cast<uint8_t>(in[0]);
  size_t length = 0;
  char32_t code_point = 0;
  uint8_t low = 0x80;  // range of the second byte
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return Swallowed(1);
  }
  for (size_t i = 1; i < length; ++i) {
    if (i == in.size()) return expired ? Swallowed(i) : Partial();
    const auto byte = static_cast<uint8_t>(in[i]);
    if (byte < low || byte > high) return Swallowed(i);
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  return FromCodePoint(code_point, length);
}

}  // namespace

const std::vector<KeyCapability> kKeyCapabilities = {
    {"kf1", scan::kF1},
    {"kf2", scan::kF1 + 1},
    {"kf3", scan::kF1 + 2},
    {"kf4", scan::kF1 + 3},
    {"kf5", scan::kF1 + 4},
    {"kf6", scan::kF1 + 5},
    {"kf7", scan::kF1 + 6},
    {"kf8", scan::kF1 + 7},
    {"kf9", scan::kF1 + 8},
    {"kf10", scan::kF10},
    {"kf11", scan::kF11},
    {"kf12", scan::kF12},
    {"khome", scan::kHome},
    {"kend", scan::kEnd},
    {"kich1", scan::kIns},
    {"kdch1", scan::kDel},
    {"kcub1", scan::kLeft},
    {"kcuf1", scan::kRight},
    {"kcuu1", scan::kUp},
    {"kcud1", scan::kDown},
    {"kpp", scan::kPageUp},
    {"knp", scan::kPageDown},
};

KeyDecoder::KeyDecoder(const TerminalKeys& terminal_keys, bool utf8) : utf8_(utf8) {
  for (const TerminalKey& terminal_key : terminal_keys) {
    const std::string_view bytes = terminal_key.bytes;
    // Single bytes keep their own meaning (some entries give DEL for Del or
    // BS for Left, which would take Backspace away).
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != kEsc) continue;
    // A CSI or SS3 string must be one whole sequence by shape, so that
    // matching it never cuts a sequence short.
    if (bytes[1] == '[' || bytes[1] == 'O') {
      const Extent extent = ScanSequence(bytes);
      if (extent.kind != Extent::kComplete || extent.length != bytes.size()) continue;
    }
    sequences_.push_back({std::string(bytes), Extended(terminal_key.scan_code)});
  }
}

DecodeResult KeyDecoder::Decode(std::string_view input, bool expired) const {
  if (input.empty()) return Partial();
  const auto first = static_cast<uint8_t>(input[0]);
  if (first == kEsc) return DecodeEscape(input, expired);
  if (first < 0x80) return Complete(1, kAsciiKeys[first]);
  if (utf8_) return DecodeUtf8(input, expired);
  return FromCodePoint(first, 1);  // Latin-1
}

DecodeResult KeyDecoder::DecodeEscape(std::string_view input, bool expired) const {
  if (input.size() == 1) return expired ? Complete(1, {kEsc, 0}) : Partial();

  if (input[1] == '[' || input[1] == 'O') {
    const Extent extent = ScanSequence(input);
    if (extent.kind == Extent::kIncomplete) {
      return expired ? Swallowed(input.size()) : Partial();
    }
    if (extent.kind == Extent::kBroken) return Swallowed(extent.length);
    if (extent.kind == Extent::kOverlong) {
      DecodeResult result = Swallowed(extent.length);
      result.overlong = true;
      result.shape = extent.shape;
      return result;
    }
    const std::string_view sequence = input.substr(0, extent.length);
    for (const Sequence& known : sequences_) {  // the first capability wins
      if (known.bytes == sequence) return Complete(sequence.size(), known.key);
    }
    const std::optional<PcKey> key = input[1] == '[' ? CsiKey(sequence) : Ss3Key(sequence);
    return key ? Complete(sequence.size(), *key) : Swallowed(sequence.size());
  }

  // Other forms exist only in some terminals' entries (VT52: ESC A for Up).
  // Without one, ESC and a byte sent with it is how terminals send Alt with
  // a key: a letter or digit gives the PC's Alt code, other printable keys
  // have none and are swallowed. Before another ESC or a control byte, ESC
  // is the Esc key and the next byte is a key of its own.
  const Sequence* match = nullptr;
  bool longer_possible = false;
  for (const Sequence& known : sequences_) {
    if (input.starts_with(known.bytes)) {
      if (match == nullptr || known.bytes.size() > match->bytes.size()) match = &known;
    } else if (std::string_view(known.bytes).starts_with(input)) {
      longer_possible = true;
    }
  }
  if (longer_possible && !expired) return Partial();
  if (match != nullptr) return Complete(match->bytes.size(), match->key);
  if (longer_possible) return Swallowed(input.size());
  return AltKey(static_cast<uint8_t>(input[1]));
}

DecodeResult KeyDecoder::AltKey(uint8_t key) {
  const uint8_t upper = (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 'a' + 'A') : key;
  if (upper >= 'A' && upper <= 'Z') return Complete(2, {0, scan::kAltLetter[upper - 'A']});
  if (key >= '1' && key <= '9') return Complete(2, {0, static_cast<uint8_t>(scan::kAlt1 + key - '1')});
  if (key == '0') return Complete(2, {0, scan::kAlt0});
  if (key > ' ' && key < 0x7F) return Swallowed(2);
  return Complete(1, {kEsc, 0});
}

int EscapeDelayMs(const char* escdelay) {
  if (escdelay == nullptr || *escdelay == '\0') return kDefaultEscapeDelayMs;
  int value = 0;
  for (const char* c = escdelay; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kDefaultEscapeDelayMs;
    value = value * 10 + (*c - '0');
    if (value > kLongestEscapeDelayMs) return kDefaultEscapeDelayMs;
  }
  return value;
}

void KeyStream::Add(std::string_view bytes, const KeySink& sink) {
  held_.append(bytes);
  Drain(false, sink);
}

void KeyStream::Settle(const KeySink& sink) {
  Drain(true, sink);
  swallowing_ = false;
}

void KeyStream::Drain(bool expired, const KeySink& sink) {
  size_t used = 0;  // bytes of held_ decoded; erased once, at the end
  for (;;) {
    if (swallowing_) {
      while (used < held_.size()) {
        const SequenceShape::Step step = shape_.Take(static_cast<uint8_t>(held_[used]));
        if (step == SequenceShape::kBroken) {
          swallowing_ = false;
          break;
        }
        ++used;
        if (step == SequenceShape::kEnds) {
          swallowing_ = false;
          break;
        }
      }
    }
    if (used == held_.size()) break;
    const DecodeResult result = decoder_.Decode(std::string_view(held_).substr(used), expired);
    if (result.status == DecodeResult::kPartial) break;  // never when expired
    if (result.status == DecodeResult::kKey) sink(result.key);
    if (result.overlong) {
      swallowing_ = true;
      shape_ = result.shape;
    }
    used += std::max<size_t>(result.consumed, 1);
  }
  held_.erase(0, used);
}

}  // namespace platform
