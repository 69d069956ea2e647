// Whether a user may open a device for reading and writing, and when not, why and what
// would let them: the device's owner, group and mode against the user's groups, both the
// ones this process has and the ones the group database gives (a new login's). Used by
// the open of a device line and by `zorp --list`.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Who opens a device.
struct Identity {
  uid_t uid = 0;
  std::string user;             // the login name, or the number when there is none
  std::vector<gid_t> groups;    // the process's: its group and supplementary groups
  std::vector<gid_t> database;  // the user's in the group database; empty: unknown
};

// This process: its effective user and groups, and the user's groups in the database.
Identity thisProcess();

// A device's owner, group and permission bits (a stat's st_mode), and whether an access
// control list adds to them.
struct DeviceMode {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  bool acl = false;
};

struct Access {
  bool allowed = true;  // by the mode: the kernel may still refuse (a security module)
  // Both empty when allowed.
  std::string refusal;  // "owner root, group dialout, mode rw-rw----"
  std::string remedy;   // "nobody is not in group dialout: sudo adduser nobody dialout, ..."
};

// Read and write permission for `who` by the owner, group and mode, as the kernel
// decides it without an access control list: root may open anything; the owner's bits
// count for the owner, the group's for its members, the others' for everyone else.
Access deviceAccess(const DeviceMode& device, const Identity& who);

// Why the device at `path` can't be opened by this process, in one phrase: "owner root,
// group dialout, mode rw-rw----; nobody is not in group dialout: sudo adduser nobody
// dialout, then log in again". For a device that the mode lets this process open but
// the kernel refused anyway, that says so. `path` must be there.
std::string accessRefusal(const std::string& path);

// "rw-rw----": the permission bits as ls shows them.
std::string permissionText(mode_t mode);

}  // namespace platform
