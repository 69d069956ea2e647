// The forms a line behind a port takes, as ZORP_COM1, ZORP_COM2 or the emulator's
// argument name it: a device path, `pty`, `udp:[ADDRESS:]PORT`, `tcp:HOST:PORT` or
// `tcp-listen:[ADDRESS:]PORT`.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct LineForm {
  enum class Kind { Device, Pty, Udp, Tcp, TcpListen };
  Kind kind = Kind::Device;
  std::string path;  // Device: the path as given
  std::string host;  // the address to listen on (default loopback) or the host to reach
  std::string port;  // the port number, as text
  std::string text;  // the whole setting, as given
  bool network() const { return kind == Kind::Udp || kind == Kind::Tcp || kind == Kind::TcpListen; }
};

// Loopback, where a listening line's address is not named.
inline constexpr const char* kDefaultListenAddress = "127.0.0.1";

// The line `text` names; nullopt with `error` set when it is not a form of line.
std::optional<LineForm> parseLineForm(std::string_view text, std::string& error);

}  // namespace platform
