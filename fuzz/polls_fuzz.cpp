// The polls' reply handling over arbitrary ring contents: the ring is left
// empty, and the Squelch cell, the S-METER cell and the bar hold only the
// texts they may hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/polling.h"
#include "fake/fake_pc.h"
#include "serial/com1.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool ValidSMeterText(const std::string& text) {
  // "S " + a reading 0.0 to 9.9 in four columns + two blanks, or "S9+" and
  // 10.0 to 60.0 in four columns (the eighth column then is whatever was there).
  double value = 0;
  char tail[8] = {};
  if (text.compare(0, 3, "S9+") == 0) {
    return std::sscanf(text.substr(3, 4).c_str(), "%lf", &value) == 1 && value >= 10.0 &&
           value <= 60.0;
  }
  if (text.compare(0, 2, "S ") != 0 || text.substr(6, 2) != "  ") return false;
  return std::sscanf(text.substr(2, 4).c_str(), "%lf%7s", &value, tail) == 1 && value >= 0 &&
         value <= 10.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fake::FakePc pc;
  serial::InstallReceiveInterrupt();
  const size_t split = size == 0 ? 0 : data[0] % (size + 1);
  pc.Receive(fake::Bytes(data, data + split));
  commands::PollSquelch();
  Check(!serial::ByteReady());
  const std::string squelch = pc.Row(6, 56, 6);
  Check(squelch == "OPEN  " || squelch == "CLOSED");

  pc.Receive(fake::Bytes(data + split, data + size));
  commands::PollSMeter();
  Check(!serial::ByteReady());
  Check(ValidSMeterText(pc.Row(10, 54, 8)));
  const std::string bar = pc.Row(16, 2, 76);
  const size_t length = bar.find_first_not_of('\xCD');
  if (length != std::string::npos) {
    Check(bar.find_first_not_of(' ', length) == std::string::npos);
  }
  serial::ReleaseReceiveInterrupt();
  return 0;
}
