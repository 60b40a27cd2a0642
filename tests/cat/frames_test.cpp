/*
 * Pins down the CAT frames from both ends. Each row of one table pairs a frame made by the command
 * builders with the bytes it must hold and the words DescribeFrame must give for it, and a single
 * parameterised test checks both. A separate test feeds DescribeFrame near misses, which must come
 * back as empty text.
 */
#include "cat/frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "cat/codes.h"

namespace cat {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies only the used length, so a frame that is too short or too long fails the comparison, and
// zero bytes count like any others.
Bytes BytesOf(const texts::Text& text) { return Bytes(text.begin(), text.end()); }

// Rows fill these fields by position, so a new field belongs at the end or every row must change.
struct FrameCase {
  const char* what;
  texts::Text frame;  // as the sender builds it
  // Written as literals, not with the kOp constants, so that a wrong constant fails the test.
  Bytes bytes;
  const char* words;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrameCase; without it a failure would show the row as a raw byte dump.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.what; }

class CatalogueTest : public testing::TestWithParam<FrameCase> {};

// EXPECT, not ASSERT: a row with wrong bytes still has its words checked.
TEST_P(CatalogueTest, BytesAndWords) {
  EXPECT_EQ(BytesOf(GetParam().frame), GetParam().bytes);
  EXPECT_EQ(DescribeFrame(GetParam().frame), GetParam().words);
}

// Frequencies go out as packed digits with the opcode last: 435.91 is 435.91000, hence 43 59 10
// 00, and 50.0 gets a leading zero, 05 00 00 00. From 1240 MHz the 12 hundreds share one hex
// digit, C, which leaves room for four decimals, not five: 0C 40 00 00. A mode travels in the
// first byte, while a repeater shift is itself the opcode.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CatalogueTest,
    testing::Values(
        FrameCase{"CAT on", ConstantCommand(kOpCatOn), {0, 0, 0, 0, 0x00}, "CAT on"},
        FrameCase{"CAT off", ConstantCommand(kOpCatOff), {0, 0, 0, 0, 0x80}, "CAT off"},
        FrameCase{"145.0",
                  FrequencyFrame(145.0, kOpSetFrequency),
                  {0x14, 0x50, 0x00, 0x00, 0x01},
                  "Set frequency 145.00000 MHz"},
        FrameCase{"50.0",
                  FrequencyFrame(50.0, kOpSetFrequency),
                  {0x05, 0x00, 0x00, 0x00, 0x01},
                  "Set frequency 050.00000 MHz"},
        FrameCase{"53.99999",
                  FrequencyFrame(53.99999, kOpSetFrequency),
                  {0x05, 0x39, 0x99, 0x99, 0x01},
                  "Set frequency 053.99999 MHz"},
        FrameCase{"1240.0",
                  FrequencyFrame(1240.0, kOpSetFrequency),
                  {0x0C, 0x40, 0x00, 0x00, 0x01},
                  "Set frequency 1240.0000 MHz"},
        FrameCase{"1296.0",
                  FrequencyFrame(1296.0, kOpSetFrequency),
                  {0x0C, 0x96, 0x00, 0x00, 0x01},
                  "Set frequency 1296.0000 MHz"},
        FrameCase{"sat rx 435.91",
                  FrequencyFrame(435.91, kOpSetSatRxFrequency),
                  {0x43, 0x59, 0x10, 0x00, 0x1E},
                  "Set satellite receive frequency 435.91000 MHz"},
        FrameCase{"sat tx 145.91",
                  FrequencyFrame(145.91, kOpSetSatTxFrequency),
                  {0x14, 0x59, 0x10, 0x00, 0x2E},
                  "Set satellite transmit frequency 145.91000 MHz"},
        FrameCase{"mode FMN", ModeCommand(ModeCode("FMN")), {0x88, 0, 0, 0, 0x07}, "Set mode FMN"},
        FrameCase{"mode USB", ModeCommand(ModeCode("USB")), {0x01, 0, 0, 0, 0x07}, "Set mode USB"},
        FrameCase{"mode CWN", ModeCommand(ModeCode("CWN")), {0x82, 0, 0, 0, 0x07}, "Set mode CWN"},
        FrameCase{"sat tx mode FMW",
                  SatTxModeCommand(ModeCode("FMW")),
                  {0x08, 0, 0, 0, 0x27},
                  "Set satellite transmit mode FMW"},
        FrameCase{"sat rx mode LSB",
                  SatRxModeCommand(ModeCode("LSB")),
                  {0x00, 0, 0, 0, 0x17},
                  "Set satellite receive mode LSB"},
        FrameCase{"shift plus",
                  OffsetCommand(OffsetCode("+")),
                  {0, 0, 0, 0, 0x49},
                  "Set repeater shift plus"},
        FrameCase{"shift minus",
                  OffsetCommand(OffsetCode("-")),
                  {0, 0, 0, 0, 0x09},
                  "Set repeater shift minus"},
        FrameCase{"shift simplex",
                  OffsetCommand(OffsetCode("S")),
                  {0, 0, 0, 0, 0x89},
                  "Set repeater shift simplex"},
        FrameCase{"PTT on", ConstantCommand(kOpPttOn), {0, 0, 0, 0, 0x08}, "PTT on"},
        // No longer the same bytes as simplex.
        FrameCase{"PTT off", ConstantCommand(kOpPttOff), {0, 0, 0, 0, 0x88}, "PTT off"},
        FrameCase{"CTCSS enc/dec",
                  ConstantCommand(kOpCtcssEncodeDecode),
                  {0, 0, 0, 0, 0x0A},
                  "CTCSS encode/decode"},
        FrameCase{
            "CTCSS encode", ConstantCommand(kOpCtcssEncode), {0, 0, 0, 0, 0x4A}, "CTCSS encode"},
        FrameCase{"CTCSS off", ConstantCommand(kOpCtcssOff), {0, 0, 0, 0, 0x8A}, "CTCSS off"},
        FrameCase{"AQS on", ConstantCommand(kOpAqsOn), {0, 0, 0, 0, 0x0B}, "AQS on"},
        FrameCase{"AQS off", ConstantCommand(kOpAqsOff), {0, 0, 0, 0, 0x8B}, "AQS off"},
        FrameCase{
            "duplex on", ConstantCommand(kOpFullDuplexOn), {0, 0, 0, 0, 0x0E}, "Full duplex on"},
        FrameCase{
            "duplex off", ConstantCommand(kOpFullDuplexOff), {0, 0, 0, 0, 0x8E}, "Full duplex off"},
        FrameCase{
            "read squelch", ConstantCommand(kOpReadSquelch), {0, 0, 0, 0, 0xE7}, "Read squelch"},
        FrameCase{
            "read S-meter", ConstantCommand(kOpReadSMeter), {0, 0, 0, 0, 0xF7}, "Read S-meter"}));

// Each entry is close to a valid frame. The 0x1A entry matters because A is no decimal digit, yet
// the C of 0x0C is accepted for 1240 MHz, so hex digits cannot be refused wholesale. The trace in
// skeldavo.cpp relies on the empty result to write "unknown frame".
TEST(DescribeFrame, IsEmptyForWhatTheCatalogueDoesNotHold) {
  const texts::Text strangers[] = {
      {0, 0, 0, 0, 0x99},     // no such opcode
      {0, 0, 0, 0, 0x88, 0},  // six bytes
      {0, 0, 0, 0x88},        // four bytes
      {0x1A, 0, 0, 0, 0x01},  // frequency bytes that are not packed decimal
      {0x03, 0, 0, 0, 0x07},  // no such mode
      {0, 0, 0, 1, 0x80},     // CAT off with a parameter
  };
  // These entries carry no label, so a failure prints the bytes.
  for (const texts::Text& frame : strangers) {
    EXPECT_EQ(DescribeFrame(frame), "") << testing::PrintToString(BytesOf(frame));
  }
}

}  // namespace
}  // namespace cat
