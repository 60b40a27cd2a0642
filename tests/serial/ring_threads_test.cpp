// The receive ring with a real second thread, as on Linux where the serial
// device's receive thread runs the interrupt handler. Meant to be run under
// ThreadSanitizer too (-DSKELDAVO_SANITIZE=thread, --gtest_filter=RingThreads.*).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "fake/fake_pc.h"
#include "serial/com1.h"

namespace {

// The same pseudo-random bytes on both sides, so that a lost, repeated or
// swapped byte shows wherever it happens.
class ByteSequence {
 public:
  uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<uint8_t>(state_ >> 24);
  }

 private:
  uint32_t state_ = 0x9E3779B9u;
};

uint16_t Unread() {
  const uint16_t write = serial::WriteIndex.load(std::memory_order_acquire);
  const uint16_t read = serial::ReadIndex.load(std::memory_order_acquire);
  return static_cast<uint16_t>((write + serial::kReceiveBufferSize - read) %
                               serial::kReceiveBufferSize);
}

TEST(RingThreads, MillionBytesArriveWholeAndInOrder) {
  constexpr long kBytes = 1'000'000;
  fake::FakePc pc;
  serial::InstallReceiveInterrupt();

  std::atomic<bool> refused{false};
  std::atomic<bool> producer_done{false};
  std::thread producer([&] {
    ByteSequence sequence;
    for (long i = 0; i < kBytes; ++i) {
      // A full ring drops the byte; this test is about the hand-over.
      while (Unread() == serial::kReceiveBufferSize - 1) std::this_thread::yield();
      if (!pc.Com1().Deliver(sequence.Next())) refused = true;
    }
    producer_done = true;
  });

  ByteSequence expected;
  long received = 0;
  long first_wrong = -1;
  while (received < kBytes) {
    if (serial::ByteReady()) {
      if (serial::ReadByte() != expected.Next() && first_wrong < 0) first_wrong = received;
      ++received;
    } else if (producer_done && !serial::ByteReady()) {
      break;  // bytes were lost
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  serial::ReleaseReceiveInterrupt();

  EXPECT_FALSE(refused);
  EXPECT_EQ(received, kBytes);
  EXPECT_EQ(first_wrong, -1);
  EXPECT_FALSE(serial::ByteReady());
}

}  // namespace
