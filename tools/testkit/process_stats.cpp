/*
 * Takes a process's figures from its CPU clock and from /proc, afresh on each call and with no
 * state kept between them. A process may end at any moment, so a failed read becomes a return
 * value or, in the walk over all processes, a skipped entry.
 */
#include "testkit/process_stats.h"

#include <dirent.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace testkit {

double CpuSeconds(pid_t pid) {
  clockid_t clock{};
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

std::vector<pid_t> ChildProcesses(pid_t pid) {
  std::vector<pid_t> children;
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return children;
  while (const dirent* entry = readdir(processes)) {
    // Names that are not numbers, such as "self", convert to 0 and are skipped.
    const pid_t candidate = static_cast<pid_t>(std::atol(entry->d_name));
    if (candidate <= 0) continue;
    // The fourth field of stat, after the name in parentheses that may hold
    // blanks of its own.
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string text;
    std::getline(stat, text);
    // Searching from the end copes with a ')' in the name: "42 (a) b) S 7" leaves " S 7", so the
    // parent is 7.
    const size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(text.c_str() + name_end + 1, " %c %ld", &state, &parent) == 2 && parent == pid) {
      children.push_back(candidate);
    }
  }
  closedir(processes);
  return children;
}

long StatusKib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string key = field + ":";
  std::string line;
  while (std::getline(status, line)) {
    // The colon in the key stops a longer field name from matching; atol then skips the blanks and
    // stops before the unit.
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

int OpenDescriptors(pid_t pid) {
  DIR* fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (fds == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(fds)) {
    // Leaves out "." and "..". For the calling process itself, the descriptor that opendir holds
    // is counted too.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(fds);
  return count;
}

}  // namespace testkit
