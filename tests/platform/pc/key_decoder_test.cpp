// The key decoder on its built-in forms alone (no terminal's entry): terminal
// bytes in, PC keyboard keys out. Every sequence is fed whole, cut at every
// boundary, and a byte at a time.
#include "platform/pc/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc/key_decoder_checks.h"
#include "platform/pc/scan_codes.h"

namespace platform {
namespace {

using namespace key_test;

// The decoder with no entry of a terminal, as the host gives it for none.
const TerminalKeys kNoEntry;

// --- Sequences of each terminal family, with no terminfo entry -----------

class BuiltInSequence : public testing::TestWithParam<SequenceCase> {};

// A row's bytes must be the sequence and no more: ExpectKey wants every shorter cut to be partial,
// and to settle to Esc after the first byte or to nothing after more. A byte that follows the
// sequence must be left unread.
TEST_P(BuiltInSequence, GivesItsKey) {
  const KeyDecoder decoder(kNoEntry, true);
  ExpectKey(decoder, GetParam().bytes, GetParam().key);
}

// A modifier parameter of 5 is 1 + 4, Ctrl; 7 is 1 + 2 + 4, where Alt wins over Ctrl; 9 is 1 + 8,
// Meta, which counts as Alt. Shift is dropped where the table has no shifted code, as with the
// arrows. The codes of F1 to F10 run in tens: Shift adds 25 (F4 62, Shift-F4 87), Ctrl 35 (F3 61,
// Ctrl-F3 96) and Alt 45 (F6 64, Alt-F6 109). In rxvt's CtrlShiftF3 the 25 already means Shift-F3;
// ^ adds Ctrl, which wins, giving 96.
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

// Names join family and key with the underscore stripped, as in xtermF1. GoogleTest refuses a name
// used twice, so the family is what keeps rxvt's Home apart from vt220's, and a new row needs a
// name its family does not have yet.
INSTANTIATE_TEST_SUITE_P(Families, BuiltInSequence, testing::ValuesIn(kBuiltInCases),
                         SequenceCaseName);

// --- Streams: what comes out of a run of bytes --------------------------

class Stream : public testing::TestWithParam<StreamCase> {};

// All ways of feeding must agree. Byte by byte, a lone ESC is held as partial, since the Esc delay
// counts as not yet over, so ESC x is still Alt-X. What is left at the end is settled as after the
// delay, which turns a last ESC into a key and drops any other partial sequence.
TEST_P(Stream, GivesTheSameKeysInOneReadAndByteByByte) {
  // Rows keep utf8 at true unless they are for a Latin-1 terminal, where the byte E9 alone is é
  // and not the start of a longer character.
  const KeyDecoder decoder(kNoEntry, GetParam().utf8);
  EXPECT_EQ(KeysOf(decoder, GetParam().bytes), GetParam().keys) << "in one read";
  EXPECT_EQ(KeysByteByByte(decoder, GetParam().bytes), GetParam().keys) << "byte by byte";
  // One more than there are bytes, so the last chunk size takes all the input in one read.
  const size_t whole = GetParam().bytes.size() + 1;
  // Reads of 3 cut inside sequences: ESC [ 1 ; 5 C on its own would arrive as ESC [ 1 and then ; 5
  // C.
  for (const size_t chunk : {size_t{1}, size_t{3}, whole}) {
    EXPECT_EQ(StreamKeys(decoder, GetParam().bytes, chunk), GetParam().keys)
        << "as a stream in reads of " << chunk;
  }
}

// Literals are split where a hex digit follows a hex escape: left whole, ESC and A would be read
// as the single escape 1bA. CtrlAtIsExtended gives a length because a C string would end at its
// NUL. AsLongAsAKeyMayBe is ESC and [, then kLongestSequence - 3 digits, then ~, which makes
// exactly kLongestSequence bytes. Utf8OverlongThreeBytes carries the bits 0, 1 and 1, and 1 * 64 +
// 1 is 65, 'A', unless the overlong form is refused. Characters come out as code page 437 numbers,
// é as 130, and those it lacks are dropped.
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

// Unlike in the table above, names go to GoogleTest as they stand, so each must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, Stream, testing::ValuesIn(kStreamCases), StreamCaseName);

// --- Single decodes -----------------------------------------------------

TEST(KeyDecoder, PlainBytesAreCharacters) {
  const KeyDecoder decoder(kNoEntry, true);
  // Control characters keep their own numbers, so Ctrl-J, 10, stays apart from Enter, 13. NUL is
  // the exception: it comes as the extended key of Ctrl-@, because a character of 0 is what
  // extended keys carry.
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
    // Given by number, as many of these bytes cannot be shown, and through unsigned char, so that
    // a byte above 127 would not print as negative.
    SCOPED_TRACE("byte " + std::to_string(int{static_cast<unsigned char>(c.byte)}));
    // Braces make a string of these two bytes, even when the first is NUL; parentheses would ask
    // for as many x as the byte's value. The x behind the byte shows that just one byte is
    // consumed.
    const DecodeResult result = decoder.Decode(std::string{c.byte, 'x'}, false);
    EXPECT_EQ(result.status, DecodeResult::kKey);
    EXPECT_EQ(result.consumed, 1u);
    EXPECT_EQ(result.key, c.key);
  }
}

TEST(KeyDecoder, UnknownSequenceIsSwallowedUpToItsFinalByte) {
  const KeyDecoder decoder(kNoEntry, true);
  // ESC [ 9 9 ~ is 5 bytes. The Up sequence behind it must stay unread for the next Decode.
  DecodeResult result = decoder.Decode("\x1b[99~\x1b[A", false);
  EXPECT_EQ(result.status, DecodeResult::kSwallowed);
  EXPECT_EQ(result.consumed, 5u);
  // Here no final byte comes: ESC [ 1 ; 5 is 5 bytes and the sixth is a new ESC. Were that one
  // consumed too, the Up would be lost and [A would be read as two characters.
  result = decoder.Decode("\x1b[1;5\x1b[A", false);
  EXPECT_EQ(result.status, DecodeResult::kSwallowed);
  EXPECT_EQ(result.consumed, 5u) << "up to the ESC that broke it";
}

// In these rows a value counts when its whole text is a number from 0 to 10000. The others give
// 100 and not the nearest limit: 10001 becomes 100, not 10000, and 25ms is not read as 25. 0 is a
// value in its own right, not a missing one.
TEST(KeyDecoder, EscapeDelayComesFromEscdelay) {
  const struct {
    // nullptr stands for ESCDELAY not being set, as getenv reports it.
    const char* value;
    int ms;
  } cases[] = {
      {nullptr, 100}, {"", 100},     {"0", 0},         {"10", 10},   {"60", 60},
      {"10000", 10000}, {"10001", 100}, {"-5", 100},     {"abc", 100}, {"25ms", 100},
      {" 25", 100},   {"99999999999999999999", 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeDelayMs(c.value), c.ms) << (c.value != nullptr ? c.value : "unset");
  }
}

// ExpectKey cuts inside each character too: C3 alone is partial, and once the delay is over it is
// swallowed, not taken for a key. E2 95 94 carries 2 * 4096 + 21 * 64 + 20, which is U+2554,
// number 201 in code page 437.
TEST(KeyDecoder, Utf8CharacterWaitsForItsLastByte) {
  const KeyDecoder decoder(kNoEntry, true);
  ExpectKey(decoder, "\xc3\xa9", Char(130));      // é
  ExpectKey(decoder, "\xe2\x95\x94", Char(201));  // ╔
  ExpectKey(decoder, "\xc3\xb1", Char(164));      // ñ
  // A complete character with no place in code page 437 is dropped at once and in one piece, with
  // no wait for the delay. The stream cases cannot show this, since dropping its 3 bytes one at a
  // time would give the same keys.
  const DecodeResult cjk = decoder.Decode("\xe4\xb8\xad", false);
  EXPECT_EQ(cjk.status, DecodeResult::kSwallowed);
  EXPECT_EQ(cjk.consumed, 3u);
}

}  // namespace
}  // namespace platform
