// The key decoder with the sequences of real terminals' entries, read from
// terminfo (the cases of its built-in forms are the pc's own:
// tests/platform/pc/key_decoder_test.cpp).
#include "platform/pc/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/terminfo.h"
#include "platform/pc/key_decoder_checks.h"
#include "platform/pc/scan_codes.h"

namespace platform {
namespace {

using namespace key_test;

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

}  // namespace
}  // namespace platform
