// The key decoder: terminal bytes in, PC keyboard keys out. Every sequence
// is fed whole, cut at every boundary, and a byte at a time, because the
// terminal's bytes can reach us in any number of reads.
#include "platform/pc/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "platform/pc/scan_codes.h"
#include "platform/linux/terminfo.h"

namespace platform {

// Failure messages show keys as the keyboard service reports them.
void PrintTo(const PcKey& key, std::ostream* os) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
  // PcKey and outside the unnamed one below. The int{} conversions matter too: a uint8_t sent to a
  // stream is written as a raw character, not as a number.
  if (key.extended()) {
    *os << "extended " << int{key.scan};
  } else {
    *os << "character " << int{key.character};
    // The quoted form is an addition to the number, so Char('a') prints as "character 97 'a'"
    // while Char(13), which has no printable form, prints as "character 13".
    if (std::isprint(key.character)) *os << " '" << char(key.character) << "'";
  }
}

namespace {

using Keys = std::vector<PcKey>;

// Char leaves the scan code zero and Ext leaves the character zero, so the two kinds can never
// compare equal unless both codes are zero. That is why a NUL byte is expected as
// Ext(scan::kCtrlAt) in the tables and not as Char(0).
constexpr PcKey Char(int character) { return {static_cast<uint8_t>(character), 0}; }
constexpr PcKey Ext(int scan_code) { return {0, static_cast<uint8_t>(scan_code)}; }
constexpr PcKey kEscKey = Char(27);

// Decodes what has arrived with the decoder alone: keys off the front until
// only a partial key is left. (The console reads through a KeyStream, which
// StreamKeys below drives.)
void Drain(const KeyDecoder& decoder, std::string& pending, bool expired, Keys& keys) {
  // Decode looks at the front of the pending bytes and keeps nothing itself, so the caller has to
  // remove what was consumed before asking again. A partial result leaves its bytes in place for
  // the next call, when more may have arrived.
  while (!pending.empty()) {
    const DecodeResult result = decoder.Decode(pending, expired);
    // Once the delay has expired the decoder must decide one way or the other. A partial answer
    // then would leave bytes that no later call settles.
    if (result.status == DecodeResult::kPartial) {
      EXPECT_FALSE(expired) << "partial although expired";
      return;
    }
    EXPECT_GT(result.consumed, 0u);
    EXPECT_LE(result.consumed, pending.size());
    // The EXPECT lines above record a failure but do not stop the function. Without this return, a
    // result that consumed nothing would repeat the same decode forever.
    if (result.consumed == 0 || result.consumed > pending.size()) return;
    // Swallowed bytes give no key but are still erased, so decoding goes on with the byte after
    // them.
    if (result.status == DecodeResult::kKey) keys.push_back(result.key);
    pending.erase(0, result.consumed);
  }
}

// The keys of `bytes` through a KeyStream, in reads of `chunk` bytes, then
// the Esc delay passing. No more than the longest key is ever held.
Keys StreamKeys(const KeyDecoder& decoder, std::string_view bytes, size_t chunk) {
  // The last read may be shorter than the others, since substr stops at the end of the text. A
  // chunk of zero with non-empty bytes would never advance the loop, so callers pass at least one.
  KeyStream stream(decoder);
  Keys keys;
  auto sink = [&keys](PcKey key) { keys.push_back(key); };
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    stream.Add(bytes.substr(at, chunk), sink);
    // The bound is checked after each read and not just at the end, because a stream that piled up
    // a long sequence and dropped it on settling would otherwise pass.
    EXPECT_LE(stream.Held(), kLongestSequence) << "after " << at + chunk << " bytes";
  }
  // Settle stands for the delay passing. It must come after the last Add, because it decides what
  // an unfinished tail means: a lone ESC becomes Esc, while a cut sequence such as ESC [ 1 ; 5
  // gives nothing.
  stream.Settle(sink);
  EXPECT_FALSE(stream.Unsettled());
  return keys;
}

// The keys of `bytes` arriving in one read, then the Esc delay passing.
Keys KeysOf(const KeyDecoder& decoder, const std::string& bytes) {
  Keys keys;
  std::string pending = bytes;
  // The first pass takes what is complete and the second settles the tail it left. For "\x1b" the
  // first pass gives no key and the second gives Esc; when the first pass empties the buffer, the
  // second does nothing.
  Drain(decoder, pending, false, keys);
  Drain(decoder, pending, true, keys);
  return keys;
}

// The same bytes arriving one per read, each before the Esc delay is over.
Keys KeysByteByByte(const KeyDecoder& decoder, const std::string& bytes) {
  Keys keys;
  std::string pending;
  for (const char byte : bytes) {
    pending += byte;
    // Draining after each byte shows that the decoder does not decide too early. For "\x1b[A" the
    // buffer is seen as ESC, then ESC [, both partial, and the third byte gives Up.
    Drain(decoder, pending, false, keys);
  }
  Drain(decoder, pending, true, keys);
  return keys;
}

// `bytes` make up exactly `key`: whole, followed by more input, and cut at
// every boundary (each cut is partial, and settles to nothing, or to Esc
// after a lone ESC, once the delay is over).
void ExpectKey(const KeyDecoder& decoder, const std::string& bytes, PcKey key) {
  DecodeResult whole = decoder.Decode(bytes, false);
  EXPECT_EQ(whole.status, DecodeResult::kKey);
  EXPECT_EQ(whole.consumed, bytes.size());
  EXPECT_EQ(whole.key, key);

  // The extra byte must stay unconsumed, or a key typed right after a sequence would be lost. The
  // key must also come out unchanged, so the decoder may not take the x as part of a longer form.
  whole = decoder.Decode(bytes + "x", false);
  EXPECT_EQ(whole.status, DecodeResult::kKey);
  EXPECT_EQ(whole.consumed, bytes.size()) << "with a byte after it";
  EXPECT_EQ(whole.key, key);

  // The cuts run from one byte to one short of the whole, so "\x1b[1;5A", with six bytes, is cut
  // after 1 to 5. This needs sequences with no shorter key inside them other than the lone ESC
  // handled below.
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    const std::string prefix = bytes.substr(0, cut);
    EXPECT_EQ(decoder.Decode(prefix, false).status, DecodeResult::kPartial);
    const DecodeResult settled = decoder.Decode(prefix, true);
    // Esc is the one key that is also the start of others. Longer prefixes are dropped instead:
    // "\x1bO" left over from F1 settles to no key, not to Esc followed by a typed O.
    if (prefix == "\x1b") {
      EXPECT_EQ(settled.status, DecodeResult::kKey);
      EXPECT_EQ(settled.key, kEscKey);
    } else {
      EXPECT_EQ(settled.status, DecodeResult::kSwallowed);
    }
    // The whole prefix has to go at once. If settling took just the ESC of "\x1b[1;5", the
    // remaining bytes would be read as typed characters.
    EXPECT_EQ(settled.consumed, cut);
  }

  // The comparison is with a list of exactly one key, so an extra key produced along the way fails
  // as surely as a wrong one.
  EXPECT_EQ(KeysByteByByte(decoder, bytes), Keys{key});
}

// GoogleTest accepts letters, digits and underscores in parameter names, and this keeps letters
// and digits alone: "xterm-256color_kf1" becomes "xterm256colorkf1". Two rows whose names differ
// just in other characters would clash. The cast is needed because isalnum is undefined for a
// negative char.
std::string TestName(std::string text) {
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

// --- Sequences of each terminal family, with no terminfo entry -----------

struct SequenceCase {
  // In the built-in table this is a label for the test name. In the terminfo table it is also the
  // terminal name passed to ReadTerminalKeys, so there it must match an entry exactly.
  const char* family;
  const char* name;
  std::string bytes;
  PcKey key;
};

// GoogleTest uses this to describe the parameter of a failing test; without it the struct would be
// shown as a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const SequenceCase& c) {
  return os << c.family << " " << c.name;
}

std::string SequenceCaseName(const testing::TestParamInfo<SequenceCase>& row) {
  return TestName(std::string(row.param.family) + "_" + row.param.name);
}

class BuiltInSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(BuiltInSequence, GivesItsKey) {
  // The empty terminal name gives a decoder with no terminfo strings, so what is tested is the
  // decoder's own knowledge of the forms. The second argument chooses UTF-8 input; the Latin-1
  // rows further down pass false.
  const KeyDecoder decoder(ReadTerminalKeys(""), true);
  ExpectKey(decoder, GetParam().bytes, GetParam().key);
}

// The plain numbers follow four runs for F1 to F10: key n is 58 + n alone, 83 + n with Shift, 93 +
// n with Ctrl and 103 + n with Alt. So "\x1b[21;5~" is F10 with modifier 5 = 1 + 4, Ctrl, giving
// 93 + 10 = 103. F11 and F12 lie outside these runs and use named codes. In rxvt's "\x1b[25^", 25
// is already Shift-F3 and ^ adds Ctrl, which wins, giving 93 + 3 = 96.
const SequenceCase kBuiltInCases[] = {
    // xterm and its kin: SS3 and CSI, modifier parameter 1 + (Shift 1, Alt 2,
    // Ctrl 4, Meta 8).
    {"xterm", "F1", "\x1bOP", Ext(scan::kF1)},
    {"xterm", "F4", "\x1bOS", Ext(62)},
    {"xterm", "F5", "\x1b[15~", Ext(63)},
    {"xterm", "F10", "\x1b[21~", Ext(scan::kF10)},
    {"xterm", "F11", "\x1b[23~", Ext(scan::kF11)},
    {"xterm", "F12", "\x1b[24~", Ext(scan::kF12)},
    {"xterm", "ShiftF1", "\x1b[1;2P", Ext(scan::kShiftF1)},
    {"xterm", "CtrlF1", "\x1b[1;5P", Ext(scan::kCtrlF1)},
    {"xterm", "AltF1", "\x1b[1;3P", Ext(scan::kAltF1)},
    {"xterm", "ShiftF4", "\x1b[1;2S", Ext(87)},
    {"xterm", "ShiftF1Ss3", "\x1bO2P", Ext(scan::kShiftF1)},
    {"xterm", "CtrlF3Ss3", "\x1bO5R", Ext(96)},
    {"xterm", "ShiftF5", "\x1b[15;2~", Ext(88)},
    {"xterm", "CtrlF10", "\x1b[21;5~", Ext(103)},
    {"xterm", "AltF6", "\x1b[17;3~", Ext(109)},
    {"xterm", "AltF10", "\x1b[21;3~", Ext(113)},
    {"xterm", "ShiftF11", "\x1b[23;2~", Ext(scan::kShiftF11)},
    {"xterm", "ShiftF12", "\x1b[24;2~", Ext(scan::kShiftF12)},
    {"xterm", "CtrlF11", "\x1b[23;5~", Ext(scan::kCtrlF11)},
    {"xterm", "CtrlF12", "\x1b[24;5~", Ext(scan::kCtrlF12)},
    {"xterm", "AltF11", "\x1b[23;3~", Ext(scan::kAltF11)},
    {"xterm", "AltF12", "\x1b[24;3~", Ext(scan::kAltF12)},
    {"xterm", "CtrlShiftF2", "\x1b[1;6Q", Ext(95)},  // Ctrl ranks over Shift
    {"xterm", "CtrlAltF2", "\x1b[1;7Q", Ext(105)},   // Alt ranks over Ctrl
    {"xterm", "UpCsi", "\x1b[A", Ext(scan::kUp)},
    {"xterm", "UpSs3", "\x1bOA", Ext(scan::kUp)},
    {"xterm", "DownCsi", "\x1b[B", Ext(scan::kDown)},
    {"xterm", "RightCsi", "\x1b[C", Ext(scan::kRight)},
    {"xterm", "LeftSs3", "\x1bOD", Ext(scan::kLeft)},
    {"xterm", "HomeCsi", "\x1b[H", Ext(scan::kHome)},
    {"xterm", "HomeSs3", "\x1bOH", Ext(scan::kHome)},
    {"xterm", "EndCsi", "\x1b[F", Ext(scan::kEnd)},
    {"xterm", "EndSs3", "\x1bOF", Ext(scan::kEnd)},
    {"xterm", "CtrlUp", "\x1b[1;5A", Ext(scan::kCtrlUp)},
    {"xterm", "CtrlDown", "\x1b[1;5B", Ext(scan::kCtrlDown)},
    {"xterm", "CtrlRight", "\x1b[1;5C", Ext(scan::kCtrlRight)},
    {"xterm", "CtrlLeft", "\x1b[1;5D", Ext(scan::kCtrlLeft)},
    {"xterm", "AltUp", "\x1b[1;3A", Ext(scan::kAltUp)},
    {"xterm", "AltDown", "\x1b[1;3B", Ext(scan::kAltDown)},
    {"xterm", "AltRight", "\x1b[1;3C", Ext(scan::kAltRight)},
    {"xterm", "AltLeft", "\x1b[1;3D", Ext(scan::kAltLeft)},
    {"xterm", "MetaUp", "\x1b[1;9A", Ext(scan::kAltUp)},
    {"xterm", "CtrlShiftRight", "\x1b[1;6C", Ext(scan::kCtrlRight)},
    {"xterm", "ShiftLeftIsLeft", "\x1b[1;2D", Ext(scan::kLeft)},
    {"xterm", "ShiftHomeIsHome", "\x1b[1;2H", Ext(scan::kHome)},
    {"xterm", "CtrlUpSs3", "\x1bO5A", Ext(scan::kCtrlUp)},
    {"xterm", "CtrlHome", "\x1b[1;5H", Ext(scan::kCtrlHome)},
    {"xterm", "CtrlEnd", "\x1b[1;5F", Ext(scan::kCtrlEnd)},
    {"xterm", "AltHome", "\x1b[1;3H", Ext(scan::kAltHome)},
    {"xterm", "AltEnd", "\x1b[1;3F", Ext(scan::kAltEnd)},
    {"xterm", "Ins", "\x1b[2~", Ext(scan::kIns)},
    {"xterm", "Del", "\x1b[3~", Ext(scan::kDel)},
    {"xterm", "PageUp", "\x1b[5~", Ext(scan::kPageUp)},
    {"xterm", "PageDown", "\x1b[6~", Ext(scan::kPageDown)},
    {"xterm", "CtrlPageUp", "\x1b[5;5~", Ext(scan::kCtrlPageUp)},
    {"xterm", "CtrlPageDown", "\x1b[6;5~", Ext(scan::kCtrlPageDown)},
    {"xterm", "AltPageUp", "\x1b[5;3~", Ext(scan::kAltPageUp)},
    {"xterm", "AltPageDown", "\x1b[6;3~", Ext(scan::kAltPageDown)},
    {"xterm", "CtrlIns", "\x1b[2;5~", Ext(scan::kCtrlIns)},
    {"xterm", "CtrlDel", "\x1b[3;5~", Ext(scan::kCtrlDel)},
    {"xterm", "AltIns", "\x1b[2;3~", Ext(scan::kAltIns)},
    {"xterm", "AltDel", "\x1b[3;3~", Ext(scan::kAltDel)},
    {"xterm", "ShiftDelIsDel", "\x1b[3;2~", Ext(scan::kDel)},
    {"xterm", "ShiftTab", "\x1b[Z", Ext(scan::kShiftTab)},
    {"xterm", "Keypad0", "\x1bOp", Char('0')},
    {"xterm", "Keypad9", "\x1bOy", Char('9')},
    {"xterm", "KeypadPlus", "\x1bOk", Char('+')},
    {"xterm", "KeypadEnter", "\x1bOM", Char(13)},
    // VT220: CSI n ~, and F13 up as Shift-F3 up.
    {"vt220", "Home", "\x1b[1~", Ext(scan::kHome)},
    {"vt220", "End", "\x1b[4~", Ext(scan::kEnd)},
    {"vt220", "F6", "\x1b[17~", Ext(64)},
    {"vt220", "F9", "\x1b[20~", Ext(67)},
    {"vt220", "ShiftF3", "\x1b[25~", Ext(86)},
    {"vt220", "ShiftF7", "\x1b[31~", Ext(90)},
    {"vt220", "ShiftF10", "\x1b[34~", Ext(93)},
    {"vt220", "Left", "\x1b[D", Ext(scan::kLeft)},
    // Linux console.
    {"linux", "F1", "\x1b[[A", Ext(scan::kF1)},
    {"linux", "F2", "\x1b[[B", Ext(60)},
    {"linux", "F3", "\x1b[[C", Ext(61)},
    {"linux", "F4", "\x1b[[D", Ext(62)},
    {"linux", "F5", "\x1b[[E", Ext(63)},
    {"linux", "ShiftF4", "\x1b[26~", Ext(87)},
    {"linux", "ShiftF5", "\x1b[28~", Ext(88)},
    {"linux", "ShiftF6", "\x1b[29~", Ext(89)},
    {"linux", "ShiftF8", "\x1b[32~", Ext(91)},
    {"linux", "ShiftF9", "\x1b[33~", Ext(92)},
    // rxvt: F1-F5 as 11~-15~, Home/End 7~/8~, and $ ^ @ for Shift, Ctrl and
    // Ctrl-Shift.
    {"rxvt", "F1", "\x1b[11~", Ext(scan::kF1)},
    {"rxvt", "F2", "\x1b[12~", Ext(60)},
    {"rxvt", "F3", "\x1b[13~", Ext(61)},
    {"rxvt", "F4", "\x1b[14~", Ext(62)},
    {"rxvt", "Home", "\x1b[7~", Ext(scan::kHome)},
    {"rxvt", "End", "\x1b[8~", Ext(scan::kEnd)},
    {"rxvt", "CtrlF1", "\x1b[11^", Ext(scan::kCtrlF1)},
    {"rxvt", "CtrlF10", "\x1b[21^", Ext(103)},
    {"rxvt", "CtrlF11", "\x1b[23^", Ext(scan::kCtrlF11)},
    {"rxvt", "ShiftF11", "\x1b[23$", Ext(scan::kShiftF11)},
    {"rxvt", "ShiftF12", "\x1b[24$", Ext(scan::kShiftF12)},
    {"rxvt", "CtrlShiftF12", "\x1b[24@", Ext(scan::kCtrlF12)},
    {"rxvt", "CtrlShiftF3", "\x1b[25^", Ext(96)},
    {"rxvt", "ShiftInsIsIns", "\x1b[2$", Ext(scan::kIns)},
    {"rxvt", "CtrlDel", "\x1b[3^", Ext(scan::kCtrlDel)},
    {"rxvt", "CtrlPageUp", "\x1b[5^", Ext(scan::kCtrlPageUp)},
    {"rxvt", "CtrlHome", "\x1b[7^", Ext(scan::kCtrlHome)},
    {"rxvt", "CtrlEnd", "\x1b[8^", Ext(scan::kCtrlEnd)},
    {"rxvt", "CtrlUp", "\x1bOa", Ext(scan::kCtrlUp)},
    {"rxvt", "CtrlDown", "\x1bOb", Ext(scan::kCtrlDown)},
    {"rxvt", "CtrlRight", "\x1bOc", Ext(scan::kCtrlRight)},
    {"rxvt", "CtrlLeft", "\x1bOd", Ext(scan::kCtrlLeft)},
    {"rxvt", "ShiftUpIsUp", "\x1b[a", Ext(scan::kUp)},
    {"rxvt", "ShiftLeftIsLeft", "\x1b[d", Ext(scan::kLeft)},
    // screen and tmux (tmux passes xterm's modifier forms through).
    {"screen", "F1", "\x1bOP", Ext(scan::kF1)},
    {"screen", "Home", "\x1b[1~", Ext(scan::kHome)},
    {"screen", "End", "\x1b[4~", Ext(scan::kEnd)},
    {"screen", "Up", "\x1bOA", Ext(scan::kUp)},
    {"tmux", "CtrlLeft", "\x1b[1;5D", Ext(scan::kCtrlLeft)},
    {"tmux", "ShiftF2", "\x1b[1;2Q", Ext(85)},
};

// Each row becomes a test of its own, so a failure names the sequence. A new row needs a family
// and name pair that no other row of this table has.
INSTANTIATE_TEST_SUITE_P(Families, BuiltInSequence, testing::ValuesIn(kBuiltInCases),
                         SequenceCaseName);

// --- Sequences from the terminfo entry ----------------------------------

class TerminfoSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(TerminfoSequence, GivesItsKey) {
  // The entry's strings must take precedence over the built-in forms where the two disagree:
  // "\x1b[P" is F4 for cons25. The sun rows need their entry as well, since "\x1b[224z" is
  // swallowed without it, as a stream case below shows.
  const KeyDecoder decoder(ReadTerminalKeys(GetParam().family), true);
  ExpectKey(decoder, GetParam().bytes, GetParam().key);
}

// As `infocmp -1 NAME` shows them. vt52, cons25 and sun send forms that only
// their entries explain.
const SequenceCase kTerminfoCases[] = {
    {"xterm-256color", "kf1", "\x1bOP", Ext(scan::kF1)},
    {"xterm-256color", "kf5", "\x1b[15~", Ext(63)},
    {"xterm-256color", "kf12", "\x1b[24~", Ext(scan::kF12)},
    {"xterm-256color", "khome", "\x1bOH", Ext(scan::kHome)},
    {"xterm-256color", "kend", "\x1bOF", Ext(scan::kEnd)},
    {"xterm-256color", "kcuu1", "\x1bOA", Ext(scan::kUp)},
    {"xterm-256color", "kdch1", "\x1b[3~", Ext(scan::kDel)},
    {"linux", "kf1", "\x1b[[A", Ext(scan::kF1)},
    {"linux", "kf5", "\x1b[[E", Ext(63)},
    {"linux", "khome", "\x1b[1~", Ext(scan::kHome)},
    {"linux", "kend", "\x1b[4~", Ext(scan::kEnd)},
    {"linux", "kcub1", "\x1b[D", Ext(scan::kLeft)},
    {"rxvt", "kf1", "\x1b[11~", Ext(scan::kF1)},
    {"rxvt", "kf4", "\x1b[14~", Ext(62)},
    {"rxvt", "khome", "\x1b[7~", Ext(scan::kHome)},
    {"rxvt", "kend", "\x1b[8~", Ext(scan::kEnd)},
    {"screen", "kf1", "\x1bOP", Ext(scan::kF1)},
    {"screen", "khome", "\x1b[1~", Ext(scan::kHome)},
    {"screen", "kend", "\x1b[4~", Ext(scan::kEnd)},
    {"screen", "kcud1", "\x1bOB", Ext(scan::kDown)},
    {"screen", "knp", "\x1b[6~", Ext(scan::kPageDown)},
    {"vt220", "kf1", "\x1bOP", Ext(scan::kF1)},
    {"vt220", "kf6", "\x1b[17~", Ext(64)},
    {"vt220", "kich1", "\x1b[2~", Ext(scan::kIns)},
    {"vt220", "kpp", "\x1b[5~", Ext(scan::kPageUp)},
    {"vt220", "kcuf1", "\x1b[C", Ext(scan::kRight)},
    {"vt52", "kcuu1", "\x1b" "A", Ext(scan::kUp)},
    {"vt52", "kcub1", "\x1b" "D", Ext(scan::kLeft)},
    {"vt52", "kf1", "\x1bP", Ext(scan::kF1)},
    {"vt52", "kf5", "\x1b?t", Ext(63)},
    {"cons25", "kf1", "\x1b[M", Ext(scan::kF1)},
    {"cons25", "kf4", "\x1b[P", Ext(62)},  // not F1, as it is for xterm
    {"cons25", "knp", "\x1b[G", Ext(scan::kPageDown)},
    {"cons25", "kich1", "\x1b[L", Ext(scan::kIns)},
    {"sun", "kf1", "\x1b[224z", Ext(scan::kF1)},
    {"sun", "kf10", "\x1b[233z", Ext(scan::kF10)},
    {"sun", "khome", "\x1b[214z", Ext(scan::kHome)},
};

INSTANTIATE_TEST_SUITE_P(Entries, TerminfoSequence, testing::ValuesIn(kTerminfoCases),
                         SequenceCaseName);

TEST(KeyDecoderTerminfo, SingleByteStringsKeepTheirMeaning) {
  // cons25 gives DEL for kdch1; it must stay Backspace.
  const KeyDecoder decoder(ReadTerminalKeys("cons25"), true);
  // If the entry's DEL were taken as a key string, the first byte would come out as Del. Both
  // bytes must give character 8 whatever the entry says.
  EXPECT_EQ(KeysOf(decoder, "\x7f\x08"), (Keys{Char(8), Char(8)}));
}

TEST(KeyDecoderTerminfo, UnknownTerminalFallsBackToBuiltInForms) {
  const KeyDecoder decoder(ReadTerminalKeys("no-such-terminal-here"), true);
  // Three families are mixed in one run with nothing between them: F1 in the SS3 form, F5 as the
  // Linux console sends it and Ctrl-Left in the xterm form. Each must end exactly where the next
  // ESC begins.
  EXPECT_EQ(KeysOf(decoder, "\x1bOP\x1b[[E\x1b[1;5D"),
            (Keys{Ext(scan::kF1), Ext(63), Ext(scan::kCtrlLeft)}));
}

// --- Streams: what comes out of a run of bytes --------------------------

struct StreamCase {
  // Used as the test name without going through TestName, so it may hold just letters, digits and
  // underscores, and must differ from the other names of its table.
  const char* name;
  std::string bytes;
  Keys keys;
  // False makes each byte from 128 up a Latin-1 character of its own: é is then the single byte E9
  // instead of the pair C3 A9, and both give character 130. Being last with a default, it can be
  // left out of most rows.
  bool utf8 = true;
};

std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

std::string StreamCaseName(const testing::TestParamInfo<StreamCase>& row) {
  return row.param.name;
}

class Stream : public testing::TestWithParam<StreamCase> {};

TEST_P(Stream, GivesTheSameKeysInOneReadAndByteByByte) {
  // The same expected keys serve for the bare decoder and for KeyStream, so the two ways of
  // reading cannot drift apart unnoticed.
  const KeyDecoder decoder(ReadTerminalKeys(""), GetParam().utf8);
  EXPECT_EQ(KeysOf(decoder, GetParam().bytes), GetParam().keys) << "in one read";
  EXPECT_EQ(KeysByteByByte(decoder, GetParam().bytes), GetParam().keys) << "byte by byte";
  // One more than the size, so that a single Add takes everything and the step of the read loop
  // cannot be zero.
  const size_t whole = GetParam().bytes.size() + 1;
  for (const size_t chunk : {size_t{1}, size_t{3}, whole}) {
    EXPECT_EQ(StreamKeys(decoder, GetParam().bytes, chunk), GetParam().keys)
        << "as a stream in reads of " << chunk;
  }
}

// Many rows end in a plain letter to show that swallowing stops at the right byte. Literals are
// split, as in "\x1b" "1", because a hex escape takes in each hex digit that follows it. The NUL
// row gives its length, since a literal alone would end at the NUL. AsLongAsAKeyMayBe is exactly
// at the limit: 2 bytes of introducer, kLongestSequence - 3 digits and the final ~ add up to
// kLongestSequence.
const StreamCase kStreamCases[] = {
    // Esc on its own, and ESC before something that starts no sequence:
    // with a letter or digit it is Alt, as terminals send it.
    {"LoneEsc", "\x1b", {kEscKey}},
    {"AltLetter", "\x1bx", {Ext(45)}},
    {"AltCapitalLetter", "\x1bQ", {Ext(16)}},
    {"AltDigits", "\x1b" "1\x1b" "0", {Ext(120), Ext(129)}},
    {"AltPunctuationSwallowed", "\x1b;a", {Char('a')}},
    {"EscThenEnter", "\x1b\r", {kEscKey, Char(13)}},
    {"EscEsc", "\x1b\x1b", {kEscKey, kEscKey}},
    {"EscThenUp", "\x1b\x1b[A", {kEscKey, Ext(scan::kUp)}},
    {"VT52FormWithoutItsEntry", "\x1b" "A", {Ext(30)}},
    // Unknown sequences go whole, and what follows them is untouched.
    {"UnknownTilde", "\x1b[99~a", {Char('a')}},
    {"UnknownFinal", "\x1b[1;5Xa", {Char('a')}},
    {"PrivateMode", "\x1b[?25ha", {Char('a')}},
    {"SgrMouse", "\x1b[<0;10;5Ma", {Char('a')}},
    {"Focus", "\x1b[Ia", {Char('a')}},
    {"BracketedPaste", "\x1b[200~hi\x1b[201~", {Char('h'), Char('i')}},
    {"ModifierOutOfRange", "\x1b[1;99Aa", {Char('a')}},
    {"SubParameters", "\x1b[1:5Aa", {Char('a')}},
    {"ArrowWithFirstParameterNotOne", "\x1b[2;5Aa", {Char('a')}},
    {"ThreeParameters", "\x1b[27;5;9~a", {Char('a')}},
    {"IntermediateByte", "\x1b[5;5$qa", {Char('a')}},
    {"SunFormWithoutItsEntry", "\x1b[224za", {Char('a')}},
    {"LinuxUnknownLetter", "\x1b[[Za", {Char('a')}},
    {"UnknownSs3", "\x1bOZa", {Char('a')}},
    {"KeypadBegin", "\x1bOEa", {Char('a')}},
    {"LongParameters", "\x1b[11111111111111111111;2~a", {Char('a')}},
    {"AsLongAsAKeyMayBe", "\x1b[" + std::string(kLongestSequence - 3, '1') + "~a", {Char('a')}},
    // A partial sequence left when input stops is dropped.
    {"PartialCsiAtEnd", "a\x1b[1;5", {Char('a')}},
    {"PartialSs3AtEnd", "a\x1bO5", {Char('a')}},
    {"CsiIntroducerAtEnd", "a\x1b[", {Char('a')}},
    {"PartialLinuxAtEnd", "a\x1b[[", {Char('a')}},
    // A sequence broken off by a byte that cannot be in one: that byte is a
    // key of its own.
    {"CsiBrokenByEsc", "\x1b[1;5\x1b[A", {Ext(scan::kUp)}},
    {"CsiBrokenByCtrlC", "\x1b[1\x03", {Char(3)}},
    {"Ss3BrokenByEsc", "\x1bO\x1bOP", {Ext(scan::kF1)}},
    {"LinuxBrokenByEsc", "\x1b[[\x1b", {kEscKey}},
    {"CsiBrokenByUtf8", "\x1b[12\xc3\xa9", {Char(130)}},
    // Plain bytes around sequences.
    {"Mixed", "1\x1bOP2\x1b[1;5C\r", {Char('1'), Ext(scan::kF1), Char('2'),
                                       Ext(scan::kCtrlRight), Char(13)}},
    {"CtrlAtIsExtended", std::string("\0", 1), {Ext(scan::kCtrlAt)}},
    // UTF-8.
    {"Utf8Accent", "\xc3\xa9", {Char(130)}},
    {"Utf8BoxLine", "\xe2\x94\x80", {Char(196)}},
    {"Utf8FullBlock", "\xe2\x96\x88", {Char(219)}},
    {"Utf8Degree", "\xc2\xb0", {Char(248)}},
    {"Utf8NoBreakSpace", "\xc2\xa0", {Char(255)}},
    {"Utf8CjkDropped", "a\xe4\xb8\xad" "b", {Char('a'), Char('b')}},
    {"Utf8EmojiDropped", "\xf0\x9f\x98\x80" "b", {Char('b')}},
    {"Utf8InvalidByte", "\xff" "a", {Char('a')}},
    {"Utf8StrayContinuation", "\xa9" "a", {Char('a')}},
    {"Utf8Overlong", "\xc0\xaf" "a", {Char('a')}},
    {"Utf8OverlongThreeBytes", "\xe0\x81\x81" "a", {Char('a')}},  // not 'A'
    {"Utf8Surrogate", "\xed\xa0\x80" "a", {Char('a')}},
    {"Utf8BrokenOff", "\xc3" "a", {Char('a')}},
    {"Utf8BrokenByEsc", "\xe2\x94\x1bOP", {Ext(scan::kF1)}},
    {"Utf8PartialAtEnd", "a\xe2\x94", {Char('a')}},
    // Latin-1 terminals.
    {"Latin1Accent", "\xe9\xb0", {Char(130), Char(248)}, false},
    {"Latin1NoBreakSpace", "\xa0", {Char(255)}, false},
    {"Latin1C1ControlDropped", "\x9b" "a", {Char('a')}, false},
    {"Latin1NoCp437Character", "\xa9" "a", {Char('a')}, false},
};

INSTANTIATE_TEST_SUITE_P(Inputs, Stream, testing::ValuesIn(kStreamCases), StreamCaseName);

// Sequences longer than any key: swallowed whole however long, up to their
// final byte or the byte that breaks them off, in reads of any size. The
// decoder alone gives up on them after the longest key's length.
class Overlong : public testing::TestWithParam<StreamCase> {};

TEST_P(Overlong, IsSwallowedWholeInAnyReads) {
  const KeyDecoder decoder(ReadTerminalKeys("xterm-256color"), true);
  const std::string& bytes = GetParam().bytes;
  // With reads of one or two bytes the sequence passes the limit gradually, while the last size
  // hands over everything at once. The keys must be the same either way.
  for (const size_t chunk : {size_t{1}, size_t{2}, size_t{64}, size_t{65}, bytes.size()}) {
    EXPECT_EQ(StreamKeys(decoder, bytes, chunk), GetParam().keys) << "in reads of " << chunk;
  }
  // One row begins with a plain b, which the decoder would return as a key first, so the direct
  // decode starts at the ESC.
  const size_t start = bytes.find('\x1b');
  const DecodeResult first = decoder.Decode(std::string_view(bytes).substr(start), false);
  EXPECT_EQ(first.status, DecodeResult::kSwallowed);
  // The decoder needs one byte beyond the limit to know that the sequence is too long. It gives up
  // there without having seen the end, and overlong tells this apart from a sequence swallowed to
  // its final byte. Since Decode keeps no state, the digits that follow would read as typed
  // characters to a caller that ignored the flag.
  EXPECT_EQ(first.consumed, kLongestSequence + 1);
  EXPECT_TRUE(first.overlong);
}

// JustPastTheLimit has 2 + (kLongestSequence - 1) bytes before its ~, so the first
// kLongestSequence + 1 hold no final byte. Rows of fixed length rely on the limit being small
// enough: the one with 90 digits has 92 bytes before its $, so a limit above 91 would break its
// direct decode. That $ ends the sequence because just digits precede it, whereas in
// IntermediateByte above the $ follows "5;5" and the q is the end.
const StreamCase kOverlongCases[] = {
    {"OverlongCsi", "\x1b[" + std::string(200, '1') + ";5~a", {Char('a')}},
    {"OverlongCsiJustPastTheLimit", "\x1b[" + std::string(kLongestSequence - 1, '9') + "~a",
     {Char('a')}},
    {"OverlongCsiBrokenByEsc", "\x1b[" + std::string(300, '2') + "\x1b[A", {Ext(scan::kUp)}},
    {"OverlongCsiBrokenByCtrlC", "\x1b[" + std::string(100, ';') + "\x03", {Char(3)}},
    {"OverlongCsiOfDigitsEndsWithDollar", "\x1b[" + std::string(90, '7') + "$a", {Char('a')}},
    {"OverlongSs3", "\x1bO" + std::string(120, '5') + "Pa", {Char('a')}},
    {"OverlongCsiAtEnd", "b\x1b[" + std::string(150, '3'), {Char('b')}},
};

INSTANTIATE_TEST_SUITE_P(Inputs, Overlong, testing::ValuesIn(kOverlongCases), StreamCaseName);

// Control strings (OSC, DCS, APC, PM, SOS), as terminals send them in
// reply to a query: swallowed whole however long and in reads of any size,
// up to ST or BEL, CAN or SUB, or the ESC of the next sequence.
class ControlString : public testing::TestWithParam<StreamCase> {};

TEST_P(ControlString, IsSwallowedWholeInAnyReads) {
  const KeyDecoder decoder(ReadTerminalKeys("xterm-256color"), true);
  const std::string& bytes = GetParam().bytes;
  for (const size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{64}, bytes.size()}) {
    EXPECT_EQ(StreamKeys(decoder, bytes, chunk), GetParam().keys) << "in reads of " << chunk;
  }
}

// Control bytes inside a string are part of it, so the Ctrl-C and Enter of ControlBytesAreItsOwn
// give no keys, although Ctrl-C breaks off a CSI sequence. An ESC left at the end of an open
// string settles to nothing, unlike a lone ESC. The long row also passes through the check on held
// bytes in StreamKeys, so a string may not be stored until its end arrives.
const StreamCase kControlStringCases[] = {
    {"OscColourReplyEndedBySt", "1\x1b]11;rgb:1445/2000/0000\x1b\\2", {Char('1'), Char('2')}},
    {"OscEndedByBel", "\x1b]0;a title\x07" "a", {Char('a')}},
    {"DcsVersionReply", "\x1bP>|XTerm(379)\x1b\\a", {Char('a')}},
    {"Apc", "\x1b_Gi=31;OK\x1b\\a", {Char('a')}},
    {"Pm", "\x1b^private\x1b\\a", {Char('a')}},
    {"Sos", "\x1bXstart of string\x1b\\a", {Char('a')}},
    {"ControlBytesAreItsOwn", "\x1b]2;a\x03\r\x1b" "\\b", {Char('b')}},
    {"EndedByCan", "\x1b]2;x\x18" "a", {Char('a')}},
    {"EndedBySub", "\x1bPq#0\x1a" "a", {Char('a')}},
    {"EscAndAKeyEndIt", "\x1b]2;x\x1b[21~", {Ext(scan::kF10)}},
    {"TheEscThatEndsItIsAKeyOfItsOwn", "\x1b]2;x\x1b\x1b[A", {kEscKey, Ext(scan::kUp)}},
    {"ALongOne", "\x1b]52;c;" + std::string(100000, 'Q') + "\x07" "a", {Char('a')}},
    {"UnterminatedAtEnd", "a\x1b]11;rgb:1445", {Char('a')}},
    {"HalfAnStAtEndIsNoEsc", "a\x1b]2;x\x1b", {Char('a')}},
    // On its own, before the delay passes, ESC and the introducer are Alt.
    {"AltPAlone", "\x1bP", {Ext(25)}},
    {"AltXAlone", "\x1bX", {Ext(45)}},
    {"AltBracketAlone", "\x1b]", {}},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ControlString, testing::ValuesIn(kControlStringCases),
                         StreamCaseName);

TEST(KeyStream, AStringEndsWhenNoByteComesForTheDelay) {
  const KeyDecoder decoder(ReadTerminalKeys("xterm-256color"), true);
  // The strings are left open at different depths: just the introducer, a reply cut in the middle,
  // and a DCS with some of its content.
  for (const std::string opened : {"\x1b]", "\x1b]11;rgb:", "\x1bP1$r"}) {
    SCOPED_TRACE(opened);
    KeyStream stream(decoder);
    Keys keys;
    auto sink = [&keys](PcKey key) { keys.push_back(key); };
    stream.Add(opened, sink);
    EXPECT_TRUE(stream.Unsettled());
    stream.Settle(sink);
    EXPECT_FALSE(stream.Unsettled());
    // Had Settle left the string open, the 5 would be swallowed as content and the ESC would end
    // it, giving F10 alone. Getting both keys shows that the string was really closed, and that
    // what opened it left no key behind.
    stream.Add("5\x1b[21~", sink);
    EXPECT_EQ(keys, (Keys{Char('5'), Ext(scan::kF10)}));
  }
}

TEST(KeyDecoderTerminfo, AKeyStringOfTheEntryWinsOverAString) {
  // vt52 gives ESC P for F1.
  const KeyDecoder decoder(ReadTerminalKeys("vt52"), true);
  // Without the entry, ESC P would open a control string and the 1 would vanish into it. With one
  // byte per read, the match with F1 must be made as soon as the P arrives.
  EXPECT_EQ(StreamKeys(decoder, "\x1bP1", 1), (Keys{Ext(scan::kF1), Char('1')}));
  // ESC ] is no key string of this entry, so it still opens a control string, which swallows the 1
  // and ends at BEL.
  EXPECT_EQ(StreamKeys(decoder, "\x1b]1\x07" "2", 1), (Keys{Char('2')}));
}

// --- Single decodes -----------------------------------------------------

TEST(KeyDecoder, PlainBytesAreCharacters) {
  const KeyDecoder decoder(ReadTerminalKeys(""), true);
  const struct {
    char byte;
    PcKey key;
  } cases[] = {
      {'a', Char('a')}, {'Z', Char('Z')}, {' ', Char(' ')},  {'~', Char('~')},
      {'\x01', Char(1)}, {'\x03', Char(3)}, {'\t', Char(9)}, {'\n', Char(10)},
      {'\r', Char(13)}, {'\x13', Char(19)}, {'\x19', Char(25)},
      {'\x08', Char(8)}, {'\x7f', Char(8)},  // both Backspaces
      {'\0', Ext(scan::kCtrlAt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("byte " + std::to_string(int{static_cast<unsigned char>(c.byte)}));
    // The braces make a string of exactly these two characters, which also holds for the NUL case;
    // parentheses would mean a count and a character. The x after the byte shows that one byte is
    // consumed and no more.
    const DecodeResult result = decoder.Decode(std::string{c.byte, 'x'}, false);
    EXPECT_EQ(result.status, DecodeResult::kKey);
    EXPECT_EQ(result.consumed, 1u);
    EXPECT_EQ(result.key, c.key);
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  const KeyDecoder decoder(ReadTerminalKeys("xterm-256color"), true);
  // Empty input counts as partial, not as an error: there is nothing to decide yet and nothing to
  // consume.
  EXPECT_EQ(decoder.Decode("", false).status, DecodeResult::kPartial);
  EXPECT_EQ(decoder.Decode("\x1b", false).status, DecodeResult::kPartial);
  // The bytes are the same as in the line before, and just the expired flag changes the answer.
  // The decoder has no clock, so it is the caller who says that the delay is over.
  const DecodeResult settled = decoder.Decode("\x1b", true);
  EXPECT_EQ(settled.status, DecodeResult::kKey);
  EXPECT_EQ(settled.consumed, 1u);
  EXPECT_EQ(settled.key, kEscKey);
}

TEST(KeyDecoder, EscBeforeANonSequenceByteIsSettledAtOnce) {
  const KeyDecoder decoder(ReadTerminalKeys("xterm-256color"), true);
  // None of these second bytes can continue a sequence or make an Alt key, so waiting would just
  // hold up Esc. One byte is consumed and the second stays for the next decode, where another ESC
  // may still begin a sequence.
  for (const std::string input : {"\x1b\x1b", "\x1b\x03", "\x1b\r", "\x1b\xc3\xa9"}) {
    const DecodeResult result = decoder.Decode(input, false);
    EXPECT_EQ(result.status, DecodeResult::kKey);
    EXPECT_EQ(result.consumed, 1u);
    EXPECT_EQ(result.key, kEscKey);
  }
}

TEST(KeyDecoder, UnknownSequenceIsSwallowedUpToItsFinalByte) {
  const KeyDecoder decoder(ReadTerminalKeys(""), true);
  // ESC [ 9 9 ~ is five bytes with the final byte included. The arrow behind it must be left
  // whole.
  DecodeResult result = decoder.Decode("\x1b[99~\x1b[A", false);
  EXPECT_EQ(result.status, DecodeResult::kSwallowed);
  EXPECT_EQ(result.consumed, 5u);
  // Again five bytes, ESC [ 1 ; 5, but for another reason: the ESC that breaks the sequence off is
  // not consumed, because it starts the next key.
  result = decoder.Decode("\x1b[1;5\x1b[A", false);
  EXPECT_EQ(result.status, DecodeResult::kSwallowed);
  EXPECT_EQ(result.consumed, 5u) << "up to the ESC that broke it";
}

// A sequence that never ends costs its bytes once: the stream holds no more
// than the longest key whatever comes, and after the Esc delay the next byte
// is a key again.
TEST(KeyStream, UnterminatedSequenceIsSwallowedAsItComes) {
  const KeyDecoder decoder(ReadTerminalKeys("xterm-256color"), true);
  KeyStream stream(decoder);
  Keys keys;
  auto sink = [&keys](PcKey key) { keys.push_back(key); };
  stream.Add("\x1b[", sink);
  const std::string digits(4096, '1');
  // This feeds 64 x 4096 = 262144 digits without a final byte. The held bytes are checked after
  // each read, and the stream must stay unsettled throughout, since the sequence is still open
  // even when its bytes have been dropped.
  for (int read = 0; read < 64; ++read) {
    stream.Add(digits, sink);
    ASSERT_LE(stream.Held(), kLongestSequence);
    EXPECT_TRUE(stream.Unsettled());
  }
  EXPECT_EQ(keys, Keys{});
  // Settling closes the sequence. Otherwise the 5 would count as one more parameter digit and be
  // lost, and F10 would be the only key.
  stream.Settle(sink);
  stream.Add("5\x1b[21~", sink);
  EXPECT_EQ(keys, (Keys{Char('5'), Ext(scan::kF10)}));
}

TEST(KeyDecoder, EscapeDelayComesFromEscdelay) {
  // Whole numbers from 0 to 10000 are taken as they are. Anything else gives the default of 100
  // and is not clamped or cut short: 10001 gives 100, not 10000, and "25ms" gives 100, not 25. A
  // leading space, a minus sign and a number too large to hold are refused in the same way.
  const struct {
    const char* value;
    int ms;
  } cases[] = {
      {nullptr, 100}, {"", 100},     {"0", 0},         {"10", 10},   {"60", 60},
      {"10000", 10000}, {"10001", 100}, {"-5", 100},     {"abc", 100}, {"25ms", 100},
      {" 25", 100},   {"99999999999999999999", 100},
  };
  for (const auto& c : cases) {
    // A null pointer may not be written to a stream as text, so the unset case gets a word of its
    // own in the message.
    EXPECT_EQ(EscapeDelayMs(c.value), c.ms) << (c.value != nullptr ? c.value : "unset");
  }
}

TEST(KeyDecoder, Utf8CharacterWaitsForItsLastByte) {
  const KeyDecoder decoder(ReadTerminalKeys(""), true);
  // ExpectKey also cuts these characters: the first one or two bytes must wait as partial, and are
  // dropped without a key if the delay runs out.
  ExpectKey(decoder, "\xc3\xa9", Char(130));      // é
  ExpectKey(decoder, "\xe2\x95\x94", Char(201));  // ╔
  ExpectKey(decoder, "\xc3\xb1", Char(164));      // ñ
  // This character has no counterpart among the PC's character codes, so it gives no key. Its
  // three bytes must go together, and without waiting for the delay, since the character is
  // complete.
  const DecodeResult cjk = decoder.Decode("\xe4\xb8\xad", false);
  EXPECT_EQ(cjk.status, DecodeResult::kSwallowed);
  EXPECT_EQ(cjk.consumed, 3u);
}

}  // namespace
}  // namespace platform
