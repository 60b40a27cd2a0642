// The program's entry on Linux.
#include <cstdio>
#include <string>

#include "platform/linux_pc.h"
#include "shell/skeldavo.h"

int main() {
  std::string error;
  auto pc = platform::LinuxPc::Open(&error);
  if (!pc) {
    std::fprintf(stderr, "skeldavo: %s\n", error.c_str());
    return 1;
  }
  platform::SetPc(pc.get());
  const int status = shell::RunSkeldavo();
  pc->Close();
  return status;
}
