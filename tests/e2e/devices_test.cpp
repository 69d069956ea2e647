// The built emulator and the serial devices of a machine: a device refused for its
// permissions, told with its owner, group and mode and what would help, for each kind
// of owner and mode (a pseudo-terminal the test gives them, opened by an unprivileged
// user, where root would be let in anyway); and `zorp --list` on a stand-in tree of
// devices whose nodes lead to pseudo-terminals, and on a machine with none.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Process;
using e2e::SerialPair;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;
constexpr const char* kSetpriv = "/usr/bin/setpriv";

gid_t groupId(const char* name) {
  group* g = ::getgrnam(name);
  return g ? g->gr_gid : static_cast<gid_t>(-1);
}

// Whether the unprivileged user can run the built program in `dir`.
bool nobodyCanRun(const std::string& dir) {
  pid_t child = ::fork();
  if (child == 0) {
    bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
              ::access(ZORP_PATH, X_OK) == 0 && ::access(dir.c_str(), W_OK | X_OK) == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a device an owner takes root";
    if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "no setpriv (util-linux)";
    dialout_ = groupId("dialout");
    if (dialout_ == static_cast<gid_t>(-1)) GTEST_SKIP() << "no dialout group";
    fs::permissions(dir.path(), fs::perms::all);  // the unprivileged user works here too
    if (!nobodyCanRun(dir.path().string())) GTEST_SKIP() << "nobody can't run " ZORP_PATH;
    fs::copy_file(FONT_DAT_PATH, "FONT.DAT");
    testsupport::writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 0, 11, 0, 0});  // COM1, 115200
    fs::permissions("ZORP.DAT", fs::perms::owner_all | fs::perms::group_all |
                                    fs::perms::others_read | fs::perms::others_write);
  }
  // zorp as the unprivileged user, in the groups `groups` names (setpriv's form).
  std::unique_ptr<Process> asNobody(const std::string& groups, std::vector<std::string> args,
                                    std::vector<std::string> env = {}) {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", groups, ZORP_PATH});
    env.push_back("ZORP_VIDEO=none");
    return std::make_unique<Process>(kSetpriv, args, dir.path().string(), env);
  }
  testsupport::ScratchDir dir;
  gid_t dialout_ = 0;
};

TEST_F(Devices, APermissionRefusalSaysOwnerGroupModeAndWhatHelps) {
  const std::string udev = "; a udev rule can give it group dialout (see PERMISSIONS in man zorp)";
  const std::string inDialout = "--groups=" + std::to_string(dialout_);
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string groups;  // the process's, for setpriv
    std::string told;    // empty: opened
  };
  const Case cases[] = {
      {"the dialout group's, the user not in it", 0, dialout_, 0660, "--clear-groups",
       "owner root, group dialout, mode rw-rw----; nobody is not in group dialout: sudo adduser "
       "nobody dialout, then log in again"},
      {"root's alone", 0, 0, 0600, "--clear-groups",
       "owner root, group root, mode rw-------; only root may open it" + udev},
      {"the user's own, its owner's bits without reading", kNobody, dialout_, 0260, inDialout,
       "owner nobody, group dialout, mode -w-rw----; its owner, nobody, may not read and write "
       "it: chmod u+rw it"},
      {"the dialout group's, the user in it", 0, dialout_, 0660, inDialout, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SerialPair line;
    ASSERT_EQ(::chown(line.path().c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(line.path().c_str(), c.mode), 0);
    auto zorp = asNobody(c.groups, {line.path()});
    if (c.told.empty()) {
      EXPECT_TRUE(line.waitUntilOpened()) << zorp->error();
    } else {
      EXPECT_TRUE(zorp->waitForError("COM1: cannot open " + line.path() +
                                     ": Permission denied: " + c.told + "\n"))
          << zorp->error();
    }
    zorp->type("\x1bx");
    EXPECT_EQ(zorp->wait(), 0) << zorp->error();
  }
}

// A stand-in for / with what the kernel shows of three ports (a USB adapter with its
// stable name, a PC's UART, a UART whose node is missing), a legacy port with no UART
// and a virtual console, which are none. Their nodes lead to pseudo-terminals.
class DeviceList : public Devices {
 protected:
  void SetUp() override {
    Devices::SetUp();
    if (IsSkipped()) return;
    root = (dir.path() / "root").string();
    auto made = [&](const std::string& path) { fs::create_directories(root + "/" + path); };
    auto text = [&](const std::string& path, const std::string& value) {
      std::ofstream(root + "/" + path) << value << "\n";
    };
    auto link = [&](const std::string& target, const std::string& path) {
      fs::create_directories(fs::path(root + "/" + path).parent_path());
      fs::create_symlink(target, root + "/" + path);
    };
    made("sys/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0");
    text("sys/devices/pci0000:00/usb1/1-1/manufacturer", "FTDI");
    text("sys/devices/pci0000:00/usb1/1-1/product", "FT232R USB UART");
    made("sys/devices/pnp0/00:04");
    made("sys/devices/platform/serial8250");
    for (const char* tty : {"ttyUSB0", "ttyS0", "ttyS4", "ttyS10", "tty1"}) {
      made(std::string("sys/class/tty/") + tty);
    }
    link("../../../devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", "sys/class/tty/ttyUSB0/device");
    link("../../../devices/platform/serial8250", "sys/class/tty/ttyS0/device");
    text("sys/class/tty/ttyS0/type", "0");
    link("../../../devices/pnp0/00:04", "sys/class/tty/ttyS4/device");
    text("sys/class/tty/ttyS4/type", "4");
    link("../../../devices/pnp0/00:04", "sys/class/tty/ttyS10/device");
    text("sys/class/tty/ttyS10/type", "4");
    link(usb.path(), "dev/ttyUSB0");
    link(builtIn.path(), "dev/ttyS4");
    link(builtIn.path(), "dev/ttyS0");
    link("../../ttyUSB0", "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  }
  std::string root;
  SerialPair usb, builtIn;
};

TEST_F(DeviceList, EachDeviceWithItsStableNameAdapterHolderAndAccess) {
  // A program that reads the built-in port without a lock (the test itself, which holds
  // both sides of each pair, is their sender and does not count).
  pid_t cat = ::fork();
  if (cat == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close_range(3, ~0u, 0);
    ::execl("/bin/cat", "cat", builtIn.path().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(cat, 0);
  auto catHasIt = [&] {
    std::error_code error;
    if (testsupport::readText("/proc/" + std::to_string(cat) + "/comm") != "cat\n") return false;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(cat) + "/fd", error))
      if (fs::read_symlink(entry.path(), error) == builtIn.path()) return true;
    return false;
  };
  for (int tries = 0; tries < 200 && !catHasIt(); ++tries) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(catHasIt());
  ASSERT_EQ(::chown(usb.path().c_str(), 0, dialout_), 0);
  ASSERT_EQ(::chmod(usb.path().c_str(), 0660), 0);
  ASSERT_EQ(::chown(builtIn.path().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(builtIn.path().c_str(), 0600), 0);

  const std::string usbLine = root +
                              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (" +
                              root + "/dev/ttyUSB0): FTDI FT232R USB UART; ";
  const std::string missing = root + "/dev/ttyS10: built-in serial port; no device node\n";
  {
    Process zorp(ZORP_PATH, {"--list"}, dir.path().string(), {"ZORP_DEVICE_ROOT=" + root});
    EXPECT_EQ(zorp.wait(), 0) << zorp.error();
    EXPECT_EQ(zorp.output(),
              root + "/dev/ttyS4: built-in serial port; in use by another program (cat, process " +
                  std::to_string(cat) + "); you may open it\n" + missing + usbLine +
                  "not in use; you may open it\n");
    EXPECT_EQ(zorp.error(), "");
  }
  {
    // The unprivileged user sees no program of root's, and may open neither.
    auto zorp = asNobody("--clear-groups", {"--list"}, {"ZORP_DEVICE_ROOT=" + root});
    EXPECT_EQ(zorp->wait(), 0) << zorp->error();
    const std::string udev =
        "; a udev rule can give it group dialout (see PERMISSIONS in man zorp)";
    EXPECT_EQ(
        zorp->output(),
        root +
            "/dev/ttyS4: built-in serial port; not in use by your programs; you may not open it: "
            "owner root, group root, mode rw-------; only root may open it" +
            udev + "\n" + missing + usbLine +
            "not in use by your programs; you may not open it: owner root, group dialout, mode "
            "rw-rw----; nobody is not in group dialout: sudo adduser nobody dialout, then log in "
            "again\n");
  }
  ::kill(cat, SIGTERM);
  ::waitpid(cat, nullptr, 0);
}

// An adapter names itself (its USB product string): what it says reaches the terminal
// only as printable text.
TEST_F(DeviceList, AnAdaptersNameIsShownEscaped) {
  std::ofstream(root + "/sys/devices/pci0000:00/usb1/1-1/product") << "FT232R\x1b]2;X\a\n";
  Process zorp(ZORP_PATH, {"--list"}, dir.path().string(), {"ZORP_DEVICE_ROOT=" + root});
  EXPECT_EQ(zorp.wait(), 0) << zorp.error();
  EXPECT_NE(zorp.output().find("(" + root + "/dev/ttyUSB0): FTDI FT232R\\033]2;X\\007; "),
            std::string::npos)
      << zorp.output();
}

// No font is needed, and no file of the directory's is touched.
TEST(DeviceListEmpty, AMachineWithoutSerialDevicesSaysSoAndEndsWithOne) {
  testsupport::ScratchDir dir;
  fs::create_directories("root/sys/class/tty/tty1");  // a virtual console is none
  std::string root = (dir.path() / "root").string();
  Process zorp(ZORP_PATH, {"--list"}, dir.path().string(), {"ZORP_DEVICE_ROOT=" + root});
  EXPECT_EQ(zorp.wait(), 1);
  EXPECT_EQ(zorp.output(), "");
  EXPECT_EQ(zorp.error(), "zorp: no serial devices here (none in " + root + "/sys/class/tty)\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);

  // It stands alone, as --displays does.
  Process more(ZORP_PATH, {"--list", "/dev/ttyUSB0"}, dir.path().string(), {});
  EXPECT_EQ(more.wait(), 64);
  EXPECT_EQ(more.error(), "zorp: --list takes nothing beside it\nTry 'zorp --help'.\n");
}

}  // namespace
