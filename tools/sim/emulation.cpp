/*
 * Compares ELF headers to decide whether a program has to start behind the user-mode emulator, and
 * builds the argument list for it. FromEnvironment splits the variable into words, and Command
 * puts them in front of a command when ForThisMachine finds that its file's header matches this
 * process's own. A bare name has to go through OnPath before Command, because the header is read
 * by opening the path as given, without a search of PATH.
 */
#include "sim/emulation.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

namespace emulation {

namespace {

// What tells the machines apart: EI_CLASS, EI_DATA and e_machine, which
// sits just after the identification and e_type in either class.
struct Machine {
  unsigned char elf_class;
  unsigned char byte_order;
  // Kept as raw bytes: byte_order is compared too, so equality needs no swapping.
  std::array<unsigned char, 2> machine;  // in the file's own byte order
  bool operator==(const Machine&) const = default;
};

// With EI_NIDENT 16 and a 2-byte e_type, e_machine is bytes 18 and 19, so reading 20 bytes is
// enough.
constexpr size_t kMachineOffset = EI_NIDENT + sizeof(Elf32_Half);
constexpr size_t kHeaderRead = kMachineOffset + sizeof(Elf32_Half);

std::optional<Machine> MachineOf(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  unsigned char header[kHeaderRead] = {};
  const ssize_t got = pread(fd, header, sizeof header, 0);
  close(fd);
  // A script or a file shorter than 20 bytes ends here and so counts as no machine.
  if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, ELFMAG, SELFMAG) != 0) {
    return std::nullopt;
  }
  return Machine{header[EI_CLASS], header[EI_DATA],
                 {header[kMachineOffset], header[kMachineOffset + 1]}};
}

}  // namespace

std::vector<std::string> Words(const std::string& emulator) {
  std::vector<std::string> words;
  std::istringstream in(emulator);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<std::string> FromEnvironment() {
  const char* emulator = std::getenv(kVariable);
  return emulator == nullptr ? std::vector<std::string>{} : Words(emulator);
}

std::string OnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty entry is the current folder, as for execvp().
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

bool ForThisMachine(const std::string& path) {
  // Under qemu-user /proc/self/exe is the emulated program, not qemu.
  static const std::optional<Machine> own = MachineOf("/proc/self/exe");
  const std::optional<Machine> theirs = MachineOf(path.c_str());
  // An unreadable header on either side gives false, which leaves the command unchanged.
  return own && theirs && *own == *theirs;
}

std::vector<std::string> Command(const std::vector<std::string>& emulator,
                                 const std::vector<std::string>& command) {
  // The empty check on command must precede front().
  if (emulator.empty() || command.empty() || !ForThisMachine(command.front())) return command;
  std::vector<std::string> emulated = emulator;
  emulated.insert(emulated.end(), command.begin(), command.end());
  return emulated;
}

}  // namespace emulation
