// The last words, as the fault handler writes them: the frame after the 00h
// that complete a frame partly sent, or its landing form where the radio's
// frame boundary is not known.
#include "platform/pc/last_words.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kPttOff{0, 0, 0, 0, 0x88};
const Bytes kLanding{0xA, 0xB, 0xC};  // stands for a landing form

Bytes Composed() {
  uint8_t out[platform::last_words::kLongestWords];
  const size_t size = platform::last_words::Compose(out);
  return Bytes(out, out + size);
}

class LastWordsTest : public ::testing::Test {
 protected:
  LastWordsTest() {
    platform::last_words::SetLine(&line_);
    platform::last_words::SetWords(kPttOff.data(), kPttOff.size(), kLanding.data(), kLanding.size());
  }
  ~LastWordsTest() override {
    platform::last_words::SetWords(nullptr, 0, nullptr, 0);
    platform::last_words::SetLine(nullptr);
  }
  platform::RadioLine line_;
};

TEST_F(LastWordsTest, AFramePartlySentIsCompletedWithZeroBytesFirst) {
  EXPECT_EQ(Composed(), kPttOff);
  line_.Took(5 + 2, {});
  EXPECT_EQ(Composed(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x88}));
  line_.Took(3, {});
  EXPECT_EQ(Composed(), kPttOff);
}

TEST_F(LastWordsTest, WithTheBoundaryUnknownTheyAreTheLandingForm) {
  line_.Took(2, {});
  line_.Move(platform::LineEvent::kHungUp, {});
  line_.Move(platform::LineEvent::kReopened, {});
  EXPECT_EQ(Composed(), kLanding);
  line_.BoundaryFound();
  EXPECT_EQ(Composed(), kPttOff);
}

TEST_F(LastWordsTest, NoneNamedNoneWritten) {
  platform::last_words::SetWords(nullptr, 0, nullptr, 0);
  EXPECT_TRUE(Composed().empty());
}

}  // namespace
