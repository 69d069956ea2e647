#include "platform/host/lines/access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

bool contains(const std::vector<gid_t>& groups, gid_t group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The names in the user and group databases, or the numbers. Reentrant: a line's
// receiving thread may ask too.
std::string userName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string groupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  char buffer[8192];
  if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

}  // namespace

std::string permissionText(mode_t mode) {
  std::string text = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) {
    if (!(mode & (0400 >> bit))) text[static_cast<std::size_t>(bit)] = '-';
  }
  return text;
}

Identity thisProcess() {
  Identity who;
  who.uid = ::geteuid();
  who.groups.push_back(::getegid());
  int count = ::getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> extra(static_cast<std::size_t>(count));
    count = ::getgroups(count, extra.data());
    if (count > 0) who.groups.insert(who.groups.end(), extra.begin(), extra.begin() + count);
  }
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(who.uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) {
    who.user = std::to_string(who.uid);
    return who;
  }
  who.user = found->pw_name;
  int listed = 64;
  for (int tries = 0; tries < 4; ++tries) {
    who.database.resize(static_cast<std::size_t>(listed));
    int want = listed;
    if (::getgrouplist(found->pw_name, found->pw_gid, who.database.data(), &want) >= 0) {
      who.database.resize(static_cast<std::size_t>(want));
      return who;
    }
    listed = std::max(want, listed * 2);
  }
  who.database.clear();
  return who;
}

Access deviceAccess(const DeviceMode& device, const Identity& who) {
  if (who.uid == 0) return {};
  bool owner = who.uid == device.owner;
  bool member = contains(who.groups, device.group);
  // One class of bits counts, the first that fits: the owner's, the group's, the others'.
  mode_t bits = owner ? device.mode >> 6 : member ? device.mode >> 3 : device.mode;
  if ((bits & 06) == 06) return {};

  Access access;
  access.allowed = false;
  std::string ownerName = userName(device.owner);
  std::string group = groupName(device.group);
  access.refusal = "owner " + ownerName + ", group " + group + ", mode " +
                   permissionText(device.mode) + (device.acl ? " and an access control list" : "");
  // Joining the device's group helps where its bits give reading and writing; root's
  // group is none to join.
  bool groupMay = (device.mode & 060) == 060 && device.group != 0;
  if (owner) {
    access.remedy = "its owner, " + who.user + ", may not read and write it: chmod u+rw it";
  } else if (groupMay && !member && contains(who.database, device.group)) {
    access.remedy =
        who.user + " is in group " + group + ", but this session is not yet: log in again";
  } else if (groupMay && !member) {
    access.remedy = who.user + " is not in group " + group + ": sudo adduser " + who.user + " " +
                    group + ", then log in again";
  } else {
    access.remedy = "only " + ownerName +
                    ((device.mode & 060) == 060 ? " and group " + group : std::string()) +
                    " may open it; a udev rule can give it group dialout (see PERMISSIONS in "
                    "man zorp)";
  }
  return access;
}

std::string accessRefusal(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  DeviceMode device{st.st_uid, st.st_gid, st.st_mode,
                    ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0};
  Identity who = thisProcess();
  Access access = deviceAccess(device, who);
  if (access.allowed) {
    return "owner " + userName(st.st_uid) + ", group " + groupName(st.st_gid) + ", mode " +
           permissionText(st.st_mode) + (device.acl ? " and an access control list" : "") +
           ": the mode lets " + who.user +
           " open it, something else refuses (an access control list or a security module)";
  }
  return access.refusal + "; " + access.remedy;
}

}  // namespace platform
