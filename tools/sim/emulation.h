// Programs built for another machine, run here under a user-mode emulator
// (qemu-user) without binfmt_misc: a program that is an ELF file for the
// machine this process runs as (under the emulator, the emulated one) is
// started as `EMULATOR PROGRAM ARG...`; every other program (a shell, this
// machine's own tools) as it is. The emulator is named by SKELDAVO_EMULATOR:
// a program's path, then its arguments, separated by spaces. Where it is
// not set, every program is started as it is.
#pragma once

#include <string>
#include <vector>

namespace emulation {

inline constexpr const char* kVariable = "SKELDAVO_EMULATOR";

// The emulator's words, from SKELDAVO_EMULATOR; empty when it is not set.
std::vector<std::string> FromEnvironment();
// The words of an emulator as SKELDAVO_EMULATOR gives them.
std::vector<std::string> Words(const std::string& emulator);

// Whether the file at `path` is an ELF program for the machine this process
// runs as: the class, byte order and machine of its header are this
// program's own.
bool ForThisMachine(const std::string& path);

// The file that execvp() would run for `name`: itself when it holds a
// slash, else the first executable file of that name in PATH; `name` when
// there is none.
std::string OnPath(const std::string& name);

// `command` (its first word a program's path) as it is to be executed:
// behind the emulator when there is one and the program is for this
// machine, else unchanged.
std::vector<std::string> Command(const std::vector<std::string>& emulator,
                                 const std::vector<std::string>& command);

}  // namespace emulation
