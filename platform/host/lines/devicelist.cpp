#include "platform/host/lines/devicelist.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/host/holders.h"
#include "platform/host/lines/access.h"
#include "platform/printable.h"

namespace platform {

namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* entry = ::readdir(d)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(d);
  return names;
}

// A sysfs attribute's first line; empty when there is none.
std::string attribute(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// ttyS2 before ttyS10: the names' letters, then their numbers as numbers.
bool byName(const SerialDevice& a, const SerialDevice& b) {
  auto split = [](const std::string& path) {
    std::size_t digits = path.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(path[digits - 1]))) --digits;
    long number = digits < path.size() ? std::strtol(path.c_str() + digits, nullptr, 10) : -1;
    return std::make_pair(path.substr(0, digits), number);
  };
  return split(a.tty) < split(b.tty);
}

// The adapter's name: the USB device's manufacturer and product, looked for from the
// tty's device up (a USB serial port's device is an interface's child, an ACM tty's the
// interface itself); else a built-in port or the driver's name.
std::string adapterName(const std::string& sys, const std::string& name) {
  std::string classEntry = sys + "/class/tty/" + name;
  char* resolved = ::realpath((classEntry + "/device").c_str(), nullptr);
  std::string dir = resolved ? resolved : "";
  std::free(resolved);
  char* top = ::realpath(sys.c_str(), nullptr);
  std::string sysTop = top ? top : sys;
  std::free(top);
  for (int up = 0; up < 4 && dir.size() > sysTop.size(); ++up) {
    std::string product = attribute(dir + "/product");
    if (!product.empty()) {
      std::string maker = attribute(dir + "/manufacturer");
      if (maker.empty() || product.compare(0, maker.size(), maker) == 0) return product;
      return maker + " " + product;
    }
    dir = dir.substr(0, dir.rfind('/'));
  }
  if (name.compare(0, 4, "ttyS") == 0) return "built-in serial port";
  char* driver = ::realpath((classEntry + "/device/driver").c_str(), nullptr);
  std::string driverName = driver ? driver : "";
  std::free(driver);
  if (!driverName.empty()) return "driver " + driverName.substr(driverName.rfind('/') + 1);
  return "serial device";
}

}  // namespace

std::vector<SerialDevice> serialDevices(const std::string& root) {
  std::string sys = root + "/sys";
  std::string dev = root + "/dev";
  // The stable names, by the device each leads to.
  std::map<dev_t, std::string> stable;
  std::string byIdDir = dev + "/serial/by-id";
  for (const std::string& link : entries(byIdDir)) {
    struct stat st {};
    std::string path = byIdDir + "/" + link;
    if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) stable.emplace(st.st_rdev, path);
  }
  std::vector<SerialDevice> found;
  for (const std::string& name : entries(sys + "/class/tty")) {
    std::string classEntry = sys + "/class/tty/" + name;
    // Virtual consoles and pseudo-terminals have no device behind them.
    if (!exists(classEntry + "/device")) continue;
    if (attribute(classEntry + "/type") == "0") continue;  // a legacy port with no UART
    SerialDevice device;
    device.tty = dev + "/" + name;
    device.adapter = adapterName(sys, name);
    struct stat st {};
    device.node = ::stat(device.tty.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    if (device.node) {
      if (auto link = stable.find(st.st_rdev); link != stable.end()) device.byId = link->second;
      device.holder = holders::describeDeviceHolder(st.st_rdev);
      // The kernel's own answer (access control lists included), explained by the mode.
      if (::access(device.tty.c_str(), R_OK | W_OK) != 0) {
        device.refusal = accessRefusal(device.tty);
        if (device.refusal.empty()) device.refusal = "refused";
      }
    }
    found.push_back(std::move(device));
  }
  std::sort(found.begin(), found.end(), byName);
  return found;
}

int listSerialDevices() {
  const char* setting = std::getenv("ZORP_DEVICE_ROOT");
  std::string root = setting ? setting : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  std::vector<SerialDevice> devices = serialDevices(root);
  bool root_user = ::geteuid() == 0;
  for (const SerialDevice& d : devices) {
    std::string line = d.byId.empty() ? d.tty : d.byId + " (" + d.tty + ")";
    line += ": " + d.adapter + "; ";
    if (!d.node) {
      line += "no device node";
    } else {
      line += d.holder.empty() ? (root_user ? "not in use" : "not in use by your programs")
                               : "in use by another program (" + d.holder + ")";
      line += d.refusal.empty() ? "; you may open it" : "; you may not open it: " + d.refusal;
    }
    std::printf("%s\n", printable(line).c_str());
  }
  if (devices.empty()) {
    std::string line = "zorp: no serial devices here (none in " + root + "/sys/class/tty)";
    std::fprintf(stderr, "%s\n", printable(line).c_str());
  }
  std::fflush(stdout);
  return devices.empty() ? 1 : 0;
}

}  // namespace platform
