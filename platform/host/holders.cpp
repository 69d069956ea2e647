#include "platform/host/holders.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/host/fd.h"

namespace platform::holders {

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

}  // namespace platform::holders
