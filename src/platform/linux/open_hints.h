// What the user can do about a serial port that cannot be opened: the part
// of the refusal's one line that is true for the case at hand.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// A device node as stat() and the group database give it.
struct NodeAccess {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // the permission bits
  std::string owner_name;
  std::string group_name;
};

// The user: the groups the database gives them, and those of this login
// (the process's), which a login started before a change does not have.
struct UserAccess {
  uid_t uid = 0;
  std::vector<gid_t> configured;
  std::vector<gid_t> login;
};

// After "permission denied": what to do, from the node's owner, group and
// mode. Begins with "; " when there is something to say, else empty.
std::string PermissionHint(const NodeAccess& node, const UserAccess& user);
// The same for the node at `path` and this process's user.
std::string PermissionHint(const std::string& path);

// After "no such device": the adapters that /dev/serial/by-id/ names (under
// `dev`, /dev by default), or that it names none, and for a name without
// /dev/ that is there, "did you mean /dev/NAME". Begins with "; ".
std::string NoSuchDeviceHint(const std::string& path, const std::string& dev = "/dev");

}  // namespace platform
