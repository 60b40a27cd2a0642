// What the kernel tells of a running process: CPU time, memory,
// descriptors. Each gives -1 when the process cannot be read (it has
// ended and been reaped).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testkit {

// CPU seconds (user + system) that all of the process's threads have used,
// those that have ended too, to the nanosecond: the process's CPU-time
// clock, which is finer than the clock ticks of /proc/PID/stat.
double CpuSeconds(pid_t pid);

// The processes whose parent is `pid` (the trace's writer, for one).
std::vector<pid_t> ChildProcesses(pid_t pid);

// A memory figure of /proc/PID/status in KiB: "VmRSS" (resident now) or
// "VmHWM" (peak resident).
long StatusKib(pid_t pid, const std::string& field);

// Descriptors the process holds open.
int OpenDescriptors(pid_t pid);

}  // namespace testkit
