// Whether a user may open a device, and what the refusal says, for each kind of owner,
// group and mode, with the user's identity given (a login's groups against the ones the
// process has, which only a test can set apart).
#include "platform/host/lines/access.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using platform::Access;
using platform::DeviceMode;
using platform::Identity;

gid_t groupId(const char* name) {
  group* g = ::getgrnam(name);
  return g ? g->gr_gid : static_cast<gid_t>(-1);
}

TEST(DeviceAccess, EachKindOfOwnerGroupAndMode) {
  const gid_t dialout = groupId("dialout");
  const gid_t tty = groupId("tty");
  if (dialout == static_cast<gid_t>(-1) || tty == static_cast<gid_t>(-1))
    GTEST_SKIP() << "no dialout or tty group here";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kOwnGroup = 65534;
  const Identity outsider{kUser, "nobody", {kOwnGroup}, {kOwnGroup}};
  const Identity member{kUser, "nobody", {kOwnGroup, dialout}, {kOwnGroup, dialout}};
  const Identity joinedNotLoggedIn{kUser, "nobody", {kOwnGroup}, {kOwnGroup, dialout}};
  const Identity root{0, "root", {0}, {0}};
  struct Case {
    const char* name;
    DeviceMode device;
    Identity who;
    bool allowed;
    std::string refusal, remedy;
  };
  const std::string udev = "; a udev rule can give it group dialout (see PERMISSIONS in man zorp)";
  const Case cases[] = {
      {"the dialout group's device, the user not in it",
       {0, dialout, S_IFCHR | 0660},
       outsider,
       false,
       "owner root, group dialout, mode rw-rw----",
       "nobody is not in group dialout: sudo adduser nobody dialout, then log in again"},
      {"in the group by the database, not yet in this session",
       {0, dialout, S_IFCHR | 0660},
       joinedNotLoggedIn,
       false,
       "owner root, group dialout, mode rw-rw----",
       "nobody is in group dialout, but this session is not yet: log in again"},
      {"in the group", {0, dialout, S_IFCHR | 0660}, member, true, "", ""},
      {"root's alone: joining a group does not help",
       {0, 0, S_IFCHR | 0600},
       outsider,
       false,
       "owner root, group root, mode rw-------",
       "only root may open it" + udev},
      {"root's group is none to join",
       {0, 0, S_IFCHR | 0660},
       outsider,
       false,
       "owner root, group root, mode rw-rw----",
       "only root and group root may open it" + udev},
      {"a group that may only write (a terminal)",
       {0, tty, S_IFCHR | 0620},
       outsider,
       false,
       "owner root, group tty, mode rw--w----",
       "only root may open it" + udev},
      {"a member whose group may only read",
       {0, dialout, S_IFCHR | 0640},
       member,
       false,
       "owner root, group dialout, mode rw-r-----",
       "only root may open it" + udev},
      {"the user's own, without read and write for its owner",
       {kUser, dialout, S_IFCHR | 0060},
       outsider,
       false,
       "owner nobody, group dialout, mode ---rw----",
       "its owner, nobody, may not read and write it: chmod u+rw it"},
      {"the user's own", {kUser, kOwnGroup, S_IFCHR | 0600}, outsider, true, "", ""},
      {"anyone's", {0, 0, S_IFCHR | 0666}, outsider, true, "", ""},
      {"an access control list is named",
       {0, dialout, S_IFCHR | 0660, true},
       outsider,
       false,
       "owner root, group dialout, mode rw-rw---- and an access control list",
       "nobody is not in group dialout: sudo adduser nobody dialout, then log in again"},
      {"root opens anything", {0, 0, S_IFCHR | 0000}, root, true, "", ""},
  };
  for (const Case& c : cases) {
    Access access = platform::deviceAccess(c.device, c.who);
    EXPECT_EQ(access.allowed, c.allowed) << c.name;
    EXPECT_EQ(access.refusal, c.refusal) << c.name;
    EXPECT_EQ(access.remedy, c.remedy) << c.name;
  }
}

}  // namespace
