// The built-in key sequences: for each key that terminals send as a CSI or
// SS3 sequence, the forms of xterm and its kin (with modifier parameters such
// as CSI 1;5C), VT220 (CSI n ~), the Linux console (CSI [ A to E) and rxvt.
// Each table row stands for a key with all its modifier forms.
#include "platform/pc/key_tables.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/pc/scan_codes.h"

namespace platform {
namespace {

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

constexpr PcKey Extended(uint8_t scan_code) { return {0, scan_code}; }
constexpr bool IsFinalByte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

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

}  // namespace

std::optional<PcKey> CsiKey(std::string_view sequence) {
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

std::optional<PcKey> Ss3Key(std::string_view sequence) {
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

}  // namespace platform
