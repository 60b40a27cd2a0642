/*
 * Finds which other processes have a given character device open and words a warning about them.
 * The search walks the numbered folders of /proc, compares the device number behind each
 * descriptor with the one sought, and drops a process that also serves the other end of the same
 * pseudo-terminal. What cannot be read is passed over silently, so an empty result does not prove
 * that nobody holds the device.
 */
#include "platform/linux/port_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/pc/printable.h"
#include "platform/linux/tty_node.h"

namespace platform {

namespace {

// A pseudo-terminal master's fdinfo names the slave it serves.
constexpr std::string_view kTtyIndex = "tty-index:";
// fdinfo and comm are a few lines.
constexpr size_t kSmallFileBytes = 512;

// The whole text must be a number: 4711 is taken, while self, 12a, an empty text or a value too
// large for long gives nothing.
std::optional<long> Number(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A folder that cannot be opened gives an empty list, so a process whose descriptors are closed to
// this user simply shows none.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

// The start of a small file of /proc (no stream: the library's streams would
// keep their locale's tables in memory for the rest of the run).
std::string SmallFile(const std::string& path) {
  // A single read fills at most this buffer, and the text is then cut to what arrived; a failed
  // read gives an empty text.
  std::string text(kSmallFileBytes, '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t got = read(fd, text.data(), text.size());
  close(fd);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// The slave that the master open on descriptor `fd` of `process` serves.
std::optional<long> MasterOf(const std::string& process, const std::string& fd) {
  const std::string info = SmallFile(process + "/fdinfo/" + fd);
  const size_t at = info.find(kTtyIndex);
  if (at == std::string::npos) return std::nullopt;
  // A line with the key, a tab and 5 yields 5: the blanks are stripped next, and the number ends
  // at the newline.
  std::string_view value = std::string_view(info).substr(at + kTtyIndex.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return Number(value.substr(0, value.find('\n')));
}

std::string ProcessName(const std::string& process) {
  const std::string comm = SmallFile(process + "/comm");
  return comm.substr(0, comm.find('\n'));
}

}  // namespace

std::vector<PortHolder> PortHolders(dev_t device, const std::string& proc) {
  const std::optional<long> pty = PtyNumber(device);
  const pid_t self = getpid();
  std::vector<PortHolder> holders;
  for (const std::string& entry : Entries(proc)) {
    const std::optional<long> pid = Number(entry);
    if (!pid || *pid == self) continue;
    const std::string process = proc + "/" + entry;
    bool holds = false;
    bool far_end = false;
    for (const std::string& fd : Entries(process + "/fd")) {
      struct stat node {};
      // stat() follows the descriptor's link to the node itself, so different paths to one device
      // compare equal. It fails if the descriptor was closed since the listing, and that entry is
      // skipped.
      if (stat((process + "/fd/" + fd).c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) continue;
      if (node.st_rdev == device) holds = true;
      // The fdinfo file is read only for a master, and only when the device sought is a
      // pseudo-terminal. A master without a readable index compares unequal.
      if (pty && IsPtyMultiplexer(node.st_rdev) && MasterOf(process, fd) == pty) {
        far_end = true;
      }
    }
    // Decided only after all descriptors are seen, since the master may be listed after the slave.
    if (holds && !far_end) holders.push_back({static_cast<pid_t>(*pid), ProcessName(process)});
  }
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

std::vector<PortHolder> PortHoldersOf(const std::string& path) {
  struct stat node {};
  if (stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return {};
  return PortHolders(node.st_rdev);
}

std::string HoldersNote(const std::string& port, const std::vector<PortHolder>& holders) {
  if (holders.empty()) return "";
  std::string note = Printable(port) + " is open in " + (holders.size() == 1 ? "process " : "processes ");
  for (size_t i = 0; i < holders.size(); ++i) {
    // The last name is joined with "and", earlier ones with commas: 12 (a), 15 (b) and 20 (c).
    if (i > 0) note += i + 1 == holders.size() ? " and " : ", ";
    note += std::to_string(holders[i].pid) + " (" + Printable(holders[i].name) + ")";
  }
  return note + " too: it may be taking the radio's answers";
}

}  // namespace platform
