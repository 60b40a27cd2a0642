/*
 * Works out advice to append to the message when a serial port cannot be opened. For a refused
 * permission, one overload collects the node's ownership and the user's groups from the system and
 * the other chooses the wording from those values alone, so the choice can be exercised without a
 * real device. For a missing device, the folder of adapter links is read instead. A lookup that
 * fails shortens the hint or puts a number in place of a name.
 */
#include "platform/linux/open_hints.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/pc/printable.h"

namespace platform {

namespace {

constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr uid_t kRoot = 0;
// How many adapters the hint names at most.
constexpr size_t kAdaptersNamed = 4;

bool Holds(const std::vector<gid_t>& groups, gid_t group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The mask leaves at most four octal digits, so the text and its terminator fit in eight
// characters; read and write for owner and group gives 0660.
std::string ModeText(mode_t mode) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode & 07777));
  return text.data();
}

std::string NameOr(const std::string& name, unsigned id) { return name.empty() ? std::to_string(id) : name; }

std::string GroupName(gid_t group) {
  const struct group* entry = getgrgid(group);
  return entry != nullptr ? entry->gr_name : "";
}

std::string UserName(uid_t user) {
  const struct passwd* entry = getpwuid(user);
  return entry != nullptr ? entry->pw_name : "";
}

bool Exists(const std::string& path) {
  struct stat node {};
  return stat(path.c_str(), &node) == 0;
}

}  // namespace

std::string PermissionHint(const NodeAccess& node, const UserAccess& user) {
  const std::string group = NameOr(node.group_name, node.group);
  const std::string owner = NameOr(node.owner_name, node.owner);
  const std::string held = " (" + owner + ":" + group + ", mode " + ModeText(node.mode) + ")";
  // Both group bits must be set for this case. The owner is left out because the kernel judges an
  // owner by the owner bits alone, whatever the group bits grant.
  if ((node.mode & kGroupReadWrite) == kGroupReadWrite && node.owner != user.uid) {
    // Either list counts as membership: a login can still hold a group that the database no longer
    // gives.
    if (!Holds(user.configured, node.group) && !Holds(user.login, node.group)) {
      return "; it is for the group " + group + held + ", which you are not in: sudo usermod -aG " +
             group + " $USER, then log in again";
    }
    if (!Holds(user.login, node.group)) {
      return "; you are in the group " + group + held +
             ", but this login started before you were: log in again (id -nG shows the groups "
             "it has)";
    }
    // This login already has the group's access, so the mode does not explain the refusal and no
    // advice is given.
    return "";
  }
  if (node.owner == user.uid) {
    if ((node.mode & kOwnerReadWrite) == kOwnerReadWrite) return "";
    return "; it is yours" + held + ", but its mode lets you neither read nor write it: chmod u+rw it";
  }
  if (node.owner == kRoot) {
    return "; only root may use it" + held +
           ": a udev rule can give it a group, such as dialout, with MODE=\"0660\"";
  }
  return "; only " + owner + " may use it" + held;
}

std::string PermissionHint(const std::string& path) {
  struct stat found {};
  if (stat(path.c_str(), &found) != 0) return "";
  NodeAccess node{found.st_uid, found.st_gid, found.st_mode & 07777, UserName(found.st_uid),
                  GroupName(found.st_gid)};
  UserAccess user;
  user.uid = getuid();
  // Called with size 0, getgroups() only returns the number of groups; the second call fills the
  // list.
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    user.login.resize(static_cast<size_t>(count));
    user.login.resize(static_cast<size_t>(getgroups(count, user.login.data())));
  }
  // getgroups() may leave out the effective group, so it is added here; a duplicate does no harm
  // to a plain search.
  user.login.push_back(getegid());
  if (const struct passwd* me = getpwuid(user.uid)) {
    int configured = 64;
    user.configured.resize(static_cast<size_t>(configured));
    // When 64 places are too few the call returns -1 and sets the count to the number needed, so
    // the second call has room. The last resize cuts the list to the groups found, for instance
    // from 64 to 3, so that no zero entries pass for root's group.
    if (getgrouplist(me->pw_name, me->pw_gid, user.configured.data(), &configured) < 0) {
      user.configured.resize(static_cast<size_t>(configured));
      getgrouplist(me->pw_name, me->pw_gid, user.configured.data(), &configured);
    }
    user.configured.resize(static_cast<size_t>(std::max(configured, 0)));
  }
  return PermissionHint(node, user);
}

std::string NoSuchDeviceHint(const std::string& path, const std::string& dev) {
  std::string hint;
  if (!path.empty() && path.front() != '/' && Exists(dev + "/" + path)) {
    hint = "; did you mean " + Printable(dev + "/" + path) + "?";
  }
  const std::string by_id = dev + "/serial/by-id";
  std::vector<std::string> names;
  if (DIR* folder = opendir(by_id.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
  }
  // readdir() promises no order; sorting keeps the choice of the adapters named the same from run
  // to run.
  std::sort(names.begin(), names.end());
  // A folder that cannot be opened ends up here too, like an empty one.
  if (names.empty()) {
    return hint + "; " + Printable(by_id) + "/ names no USB serial adapter: none is plugged in";
  }
  hint += "; " + Printable(by_id) + "/ has ";
  for (size_t i = 0; i < names.size() && i < kAdaptersNamed; ++i) {
    if (i > 0) hint += ", ";
    hint += Printable(names[i]);
    std::array<char, 256> target{};
    const std::string link = by_id + "/" + names[i];
    // readlink() adds no terminator, so the text is built from the returned length. An entry that
    // is not a link is listed without a target.
    const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
    if (length > 0) {
      const std::string to(target.data(), static_cast<size_t>(length));
      // A target of ../../ttyUSB0 is shown as ttyUSB0. Without a slash, rfind() gives npos, and
      // adding 1 wraps to 0, which keeps the whole target.
      hint += " (" + Printable(to.substr(to.rfind('/') + 1)) + ")";
    }
  }
  if (names.size() > kAdaptersNamed) {
    hint += ", and " + std::to_string(names.size() - kAdaptersNamed) + " others";
  }
  return hint;
}

}  // namespace platform
