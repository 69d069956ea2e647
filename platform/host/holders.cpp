#include "platform/host/holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/host/fd.h"

namespace platform::holders {

namespace {

// The pseudo-terminal number of a slave device; -1 for any other device.
int ptyIndex(dev_t device) {
  unsigned m = major(device);
  return m >= 136 && m <= 143 ? static_cast<int>((m - 136) * 256 + minor(device)) : -1;
}

// A descriptor of process `pid` (its /proc fd directory entry `fd`) is the master of
// pseudo-terminal `index`.
bool holdsMaster(const std::string& pid, const char* fd, int index) {
  Fd info(::open(("/proc/" + pid + "/fdinfo/" + fd).c_str(), O_RDONLY | O_CLOEXEC));
  char text[512] = {};
  if (!info || ::read(info.get(), text, sizeof text - 1) <= 0) return false;
  const char* at = std::strstr(text, "tty-index:");
  return at && std::atoi(at + 10) == index;
}

}  // namespace

// /proc/locks lists one lock a line: "1: FLOCK  ADVISORY  WRITE 1234 08:02:131074 0 EOF",
// with a process waiting for it under it as "1: -> FLOCK ...".
pid_t flockHolder(dev_t device, ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, id;
    long pid = 0;
    if (!(fields >> number >> kind) || kind == "->") continue;  // a waiter holds nothing
    if (!(fields >> mode >> access >> pid >> id) || kind != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long long node = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3) continue;
    if (node == inode && makedev(major, minor) == device) return static_cast<pid_t>(pid);
  }
  return 0;
}

std::string commandName(pid_t pid) {
  Fd file(::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return {};
  char name[64] = {};
  ssize_t n = ::read(file.get(), name, sizeof name - 1);
  if (n <= 0) return {};
  if (name[n - 1] == '\n') --n;
  return std::string(name, static_cast<std::size_t>(n));
}

std::string describeFlockHolder(dev_t device, ino_t inode, const std::string& program) {
  pid_t pid = flockHolder(device, inode);
  if (pid <= 0) return "another program";
  std::string process = "process " + std::to_string(pid);
  std::string name = commandName(pid);
  if (name.empty()) return process;
  if (name == program) return "another " + name + " (" + process + ")";
  return name + " (" + process + ")";
}

pid_t deviceOpener(dev_t device) {
  pid_t found = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  std::string self = std::to_string(::getpid());
  int index = ptyIndex(device);
  while (dirent* entry = ::readdir(proc)) {
    std::string pid = entry->d_name;
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])) || pid == self) continue;
    std::string fdDir = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) continue;
    bool holds = false, master = false;
    while (dirent* fdEntry = ::readdir(fds)) {
      if (fdEntry->d_name[0] == '.') continue;
      struct stat st {};
      if (::stat((fdDir + "/" + fdEntry->d_name).c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        continue;
      if (st.st_rdev == device) {
        holds = true;
      } else if (index >= 0 && st.st_rdev == makedev(5, 2) /* /dev/ptmx */ &&
                 holdsMaster(pid, fdEntry->d_name, index)) {
        master = true;
      }
    }
    ::closedir(fds);
    if (holds && !master) {
      found = static_cast<pid_t>(std::atoi(pid.c_str()));
      break;
    }
  }
  ::closedir(proc);
  return found;
}

std::string describeDeviceHolder(dev_t device) {
  pid_t pid = deviceOpener(device);
  return pid > 0 ? describeProcess(pid) : std::string();
}

std::string describeProcess(pid_t pid) {
  std::string name = commandName(pid);
  std::string process = "process " + std::to_string(pid);
  return name.empty() ? process : name + ", " + process;
}

}  // namespace platform::holders
