// A port that does not take the line's settings ends the run before
// anything is drawn or sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_pc.h"
#include "platform/screen_model.h"
#include "serial/com1.h"

namespace {

using namespace fake::keys;

// --- Refused at start ---------------------------------------------------------

TEST(PortRefused, EndsBeforeAnythingIsDrawnOrSentAndSaysWhatThePortTook) {
  fake::FakePc pc;
  const std::string took = "settings mismatch on /dev/ttyUSB0: asked for 4800 8N2 (took 4800 8N1)";
  pc.RefuseSetup(took);
  pc.PressKeys(kF10 + kF5);
  EXPECT_EQ(fake::RunProgram(pc), 1);
  EXPECT_EQ(pc.NotesAfterScreen(), std::vector<std::string>{"skeldavo: " + took});
  EXPECT_EQ(pc.SetupCalls(), 1);
  EXPECT_TRUE(pc.Sent().empty());
  EXPECT_TRUE(pc.KeyReads().empty());
  EXPECT_FALSE(serial::ReceiveInterruptInstalled());
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    EXPECT_EQ(pc.Row(row), std::string(platform::kScreenColumns, ' ')) << "row " << row;
  }
}

}  // namespace
