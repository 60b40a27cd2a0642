#include "serial/com1.h"

#include <gtest/gtest.h>

#include "fake/fake_pc.h"
#include "platform/pc/io_ports.h"

namespace {

namespace io = platform::io;
using fake::Bytes;

struct SetupCase {
  int16_t baud;
  uint8_t parity;
  uint8_t data_bits;
  uint8_t stop_bits;
  uint8_t setup;
};

class SetupByteTest : public testing::TestWithParam<SetupCase> {};

TEST_P(SetupByteTest, ReachesTheFirmwareForComOne) {
  const SetupCase& c = GetParam();
  EXPECT_EQ(serial::SetupByte(c.baud, c.parity, c.data_bits, c.stop_bits), c.setup);

  fake::FakePc pc;
  serial::SetUpPort(0, c.baud, c.parity, c.data_bits, c.stop_bits);
  EXPECT_EQ(pc.SetupCalls(), 1);
  EXPECT_EQ(pc.LastSetup(), c.setup);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupByteTest,
    testing::Values(
        // The radio's line, and the examples of other fields.
        SetupCase{4800, 0x00, 8, 2, 0xC7}, SetupCase{9600, 0x00, 7, 1, 0xE2},
        SetupCase{4800, 0x18, 8, 1, 0xDB}, SetupCase{300, 0x08, 8, 1, 0x4B},
        SetupCase{150, 0x00, 8, 1, 0x23}, SetupCase{600, 0x00, 8, 1, 0x63},
        SetupCase{1200, 0x00, 8, 1, 0x83}, SetupCase{2400, 0x00, 8, 1, 0xA3},
        // Rates the firmware has no bits for give 000, its 110 baud.
        SetupCase{110, 0x00, 8, 2, 0x07}, SetupCase{19200, 0x00, 8, 2, 0x07},
        SetupCase{0, 0x00, 8, 2, 0x07}, SetupCase{-4800, 0x00, 8, 2, 0x07},
        SetupCase{4801, 0x00, 8, 2, 0x07},
        // Data bits other than 7 are 8; stop bits other than 2 are 1.
        SetupCase{4800, 0x00, 5, 0, 0xC3}, SetupCase{4800, 0x00, 0, 3, 0xC3}));

static_assert(serial::SetupByte(4800, 0, 8, 2) == 0xC7, "usable where a constant is needed");

// A handler that held vector 0Ch before the driver's.
void PreviousHandler() {}

class Com1Test : public testing::Test {
 protected:
  void TearDown() override { serial::ReleaseReceiveInterrupt(); }

  static Bytes ReadAll() {
    Bytes bytes;
    while (serial::ByteReady()) bytes.push_back(serial::ReadByte());
    return bytes;
  }
  // Receives and reads `count` bytes, to move both indexes on.
  void Advance(int count) {
    for (int i = 0; i < count; ++i) {
      pc_.Receive({0});
      ASSERT_TRUE(serial::ByteReady());
      serial::ReadByte();
    }
  }
  static Bytes Sequence(size_t count, uint8_t first = 0) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
    return bytes;
  }

  fake::FakePc pc_;
};

TEST_F(Com1Test, ReceivedBytesAreReadInOrder) {
  serial::InstallReceiveInterrupt();
  EXPECT_FALSE(serial::ByteReady());
  pc_.Receive({0x11, 0x22, 0x33});
  EXPECT_TRUE(serial::ByteReady());
  EXPECT_EQ(serial::ReadByte(), 0x11);
  EXPECT_EQ(serial::ReadByte(), 0x22);
  EXPECT_EQ(serial::ReadByte(), 0x33);
  EXPECT_FALSE(serial::ByteReady());
  EXPECT_EQ(pc_.Com1().EndOfInterrupts(), 3);
}

TEST_F(Com1Test, RingWrapsAfterTheLastSlot) {
  serial::InstallReceiveInterrupt();
  Advance(511);
  ASSERT_EQ(serial::WriteIndex, 511);
  ASSERT_EQ(serial::ReadIndex, 511);

  pc_.Receive({0xA5});
  EXPECT_EQ(serial::ReceiveBuffer[511], 0xA5);
  EXPECT_EQ(serial::WriteIndex, 0);
  ASSERT_TRUE(serial::ByteReady());
  EXPECT_EQ(serial::ReadByte(), 0xA5);
  EXPECT_EQ(serial::ReadIndex, 0);
  EXPECT_FALSE(serial::ByteReady());

  pc_.Receive({0x5A, 0x66});
  EXPECT_EQ(ReadAll(), (Bytes{0x5A, 0x66}));
}

TEST_F(Com1Test, InstallingEmptiesTheRing) {
  serial::InstallReceiveInterrupt();
  pc_.Receive({1, 2, 3});
  serial::InstallReceiveInterrupt();
  EXPECT_FALSE(serial::ByteReady());
  EXPECT_EQ(serial::WriteIndex, 0);
  EXPECT_EQ(serial::ReadIndex, 0);
  pc_.Receive({4});
  EXPECT_EQ(ReadAll(), (Bytes{4}));
}

// A full ring used to read as empty, losing all 512 bytes.
TEST_F(Com1Test, ByteArrivingAtAFullRingIsDroppedAndTheRestKept) {
  // From the first slot, and part-way round so that the full ring wraps.
  for (int start : {0, 300}) {
    SCOPED_TRACE(start);
    serial::InstallReceiveInterrupt();
    Advance(start);
    const long interrupts_before = pc_.Com1().EndOfInterrupts();
    const Bytes arriving = Sequence(512, 1);
    pc_.Receive(arriving);
    EXPECT_EQ(ReadAll(), Bytes(arriving.begin(), arriving.end() - 1));
    // The dropped byte was still taken from the UART and acknowledged.
    EXPECT_EQ(pc_.Com1().EndOfInterrupts() - interrupts_before, 512);
    EXPECT_EQ(pc_.WaitingOnLine(), 0u);

    pc_.Receive(Sequence(511, 9));
    ASSERT_TRUE(serial::ByteReady());
    EXPECT_EQ(serial::ReadByte(), 9);  // one slot free again
    pc_.Receive({0xEE, 0xEF});        // the first fits, the second is dropped
    Bytes expected = Sequence(511, 9);
    expected.erase(expected.begin());
    expected.push_back(0xEE);
    EXPECT_EQ(ReadAll(), expected);
  }
}

TEST_F(Com1Test, InstallConnectsTheUartToIrqFour) {
  constexpr uint8_t kMask = 0x5B | io::kPicIrq4;
  pc_.OutPort(io::kPicMask, kMask);
  pc_.SetInterruptVector(io::kIrq4Vector, PreviousHandler);

  serial::InstallReceiveInterrupt();
  EXPECT_TRUE(serial::ReceiveInterruptInstalled());
  EXPECT_EQ(pc_.Com1().ModemControl(), 0x0B);
  EXPECT_EQ(pc_.Com1().InterruptEnable(), 0x01);
  EXPECT_EQ(pc_.Com1().PicMask(), kMask & ~io::kPicIrq4);
  EXPECT_TRUE(pc_.Dtr());
  EXPECT_TRUE(pc_.Rts());
  EXPECT_EQ(pc_.GetInterruptVector(io::kIrq4Vector), serial::ReceiveInterrupt);
  EXPECT_EQ(serial::SavedReceiveVector, PreviousHandler);

  serial::ReleaseReceiveInterrupt();
  EXPECT_FALSE(serial::ReceiveInterruptInstalled());
  EXPECT_EQ(pc_.Com1().PicMask(), kMask);
  EXPECT_EQ(pc_.GetInterruptVector(io::kIrq4Vector), PreviousHandler);
  // The UART is left as it was.
  EXPECT_EQ(pc_.Com1().ModemControl(), 0x0B);
  EXPECT_EQ(pc_.Com1().InterruptEnable(), 0x01);
}

TEST_F(Com1Test, ReleasedPortLeavesBytesOnTheLineAndStillSends) {
  serial::InstallReceiveInterrupt();
  pc_.Receive({0x11});
  serial::ReleaseReceiveInterrupt();

  pc_.Receive({0x22, 0x33});
  EXPECT_EQ(pc_.WaitingOnLine(), 2u);
  EXPECT_EQ(ReadAll(), (Bytes{0x11}));  // the ring is not touched

  serial::SendCommand({0x00, 0x00, 0x00, 0x00, 0x80});
  EXPECT_EQ(pc_.Sent(), (Bytes{0x00, 0x00, 0x00, 0x00, 0x80}));
}

TEST_F(Com1Test, InstallingTwiceStillRestoresThePreviousHandler) {
  pc_.SetInterruptVector(io::kIrq4Vector, PreviousHandler);
  serial::InstallReceiveInterrupt();
  serial::InstallReceiveInterrupt();
  serial::ReleaseReceiveInterrupt();
  EXPECT_EQ(pc_.GetInterruptVector(io::kIrq4Vector), PreviousHandler);
}

// Shutdown and Abort may both release; a release with nothing installed
// must not put an empty handler in the vector or touch the mask.
TEST_F(Com1Test, ReleaseWithoutInstallChangesNothing) {
  pc_.SetInterruptVector(io::kIrq4Vector, PreviousHandler);
  const uint8_t mask = pc_.Com1().PicMask();
  serial::ReleaseReceiveInterrupt();
  EXPECT_EQ(pc_.GetInterruptVector(io::kIrq4Vector), PreviousHandler);

  serial::InstallReceiveInterrupt();
  serial::ReleaseReceiveInterrupt();
  serial::ReleaseReceiveInterrupt();
  EXPECT_EQ(pc_.GetInterruptVector(io::kIrq4Vector), PreviousHandler);
  EXPECT_EQ(pc_.Com1().PicMask(), mask);
}

TEST_F(Com1Test, SendCommandWaitsForTheTransmitterBeforeEachByte) {
  const texts::Text frame{0x14, 0x50, 0x00, 0x00, 0x01};
  for (int busy : {0, 1, 4}) {
    SCOPED_TRACE(busy);
    pc_.ClearSent();
    const int polls_before = pc_.TransmitterPolls();
    pc_.HoldTransmitter(busy);
    serial::SendCommand(frame);
    EXPECT_EQ(pc_.Sent(), (Bytes{0x14, 0x50, 0x00, 0x00, 0x01}));
    // One ready reading per byte, after every busy one.
    EXPECT_EQ(pc_.TransmitterPolls() - polls_before, busy + 5);
  }
}

TEST_F(Com1Test, EmptyCommandSendsNothing) {
  serial::SendCommand(texts::Text{});
  EXPECT_TRUE(pc_.Sent().empty());
  EXPECT_EQ(pc_.TransmitterPolls(), 0);
}

}  // namespace
