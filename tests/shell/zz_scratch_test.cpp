/*
 * Prints how one screen cell and the trace change as a key is pressed and the far end then stops.
 */
#include <gtest/gtest.h>
#include "fake/fake_pc.h"
#include "testkit/radio_words.h"
namespace {
using namespace fake::keys;
TEST(Scratch, Run) {
  fake::FakePc pc;
  pc.StartTrace();
  // Any frame not ending in E7 gets 48, F5's included.
  pc.Respond([](const fake::Bytes& f){ return f.back()==0xE7? fake::Bytes{0}: fake::Bytes{48};}, 1);
  pc.AtWait(1000, [&](platform::PcEvents&){ pc.PressKeys(kF5, 1000); });
  pc.AtWait(1800, [&](platform::PcEvents&){ pc.FarEndStops(10); }, true);
  // The static keeps the last text between waits, so only changes print.
  pc.BeforeEachWait([&]{ static std::string last; std::string now = pc.Row(6,10,4); if (now!=last) { std::printf("%ld ms cell [%s] shownup=%d\n", pc.NowMs(), now.c_str(), pc.LineShownUp()); last=now;} });
  pc.EndInputAt(2600);
  fake::RunProgram(pc);
  for (auto& l : pc.TraceLines()) std::printf("%s\n", l.c_str());
}
}
