// The program's entry on Linux.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux_pc.h"
#include "shell/skeldavo.h"

namespace {

constexpr const char* kUsage =
    "usage: skeldavo\n"
    "Runs an FT-736R from the keyboard on one 80 x 25 screen (see skeldavo(1)).\n"
    "The serial port is SKELDAVO_PORT, or /dev/ttyS0; try it without a radio with\n"
    "skeldavo-sim --run skeldavo.\n";

}  // namespace

int main(int argc, char** argv) {
  // The program takes no arguments; only a request for help or the version
  // is answered, anything else is left alone.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("skeldavo " SKELDAVO_VERSION);
    return 0;
  }

  std::string error;
  auto pc = platform::LinuxPc::Open(&error);
  if (!pc) {
    std::fprintf(stderr, "skeldavo: %s\n", error.c_str());
    return 1;
  }
  platform::SetPc(pc.get());
  const int status = shell::RunSkeldavo();
  pc.reset();  // the terminal as it was found, the port released
  return status;
}
