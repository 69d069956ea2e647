/*
 * Reads a line setting into a LineSpec, or returns nothing and leaves a message in `error`. A
 * table pairs each network prefix with its kind, whether a host must be given, and the shape shown
 * in the message; splitHostPort() fills host and port from what follows the prefix. Text that
 * matches no prefix is not split at all, so a device path may hold colons.
 */
#include "platform/host/lines/linespec.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  // Digits only, so a sign or leading space, which stoul would accept, is refused.
  if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  unsigned long value = std::stoul(std::string(port));
  return value >= 1 && value <= 65535;
}

// "PORT", "ADDRESS:PORT" or "[IPV6]:PORT" into its parts; `needHost`: the address must
// be there.
bool splitHostPort(std::string_view rest, bool needHost, std::string& host, std::string& port) {
  std::size_t colon = rest.rfind(':');
  std::string_view hostPart;
  std::string_view portPart = rest;
  if (colon != std::string_view::npos) {
    hostPart = rest.substr(0, colon);
    portPart = rest.substr(colon + 1);
    if (hostPart.size() >= 2 && hostPart.front() == '[' && hostPart.back() == ']') {
      hostPart = hostPart.substr(1, hostPart.size() - 2);
    }
    // A colon with nothing before it (":5025") or empty brackets is refused, even where the host
    // may be left out.
    if (hostPart.empty()) return false;
  }
  if (needHost && hostPart.empty()) return false;
  if (!validPort(portPart)) return false;
  host = hostPart.empty() ? kDefaultListenAddress : std::string(hostPart);
  // The port is kept as typed: "0080" is in range and stays "0080".
  port = std::string(portPart);
  return true;
}

}  // namespace

std::optional<LineSpec> parseLineSpec(std::string_view text, std::string& error) {
  LineSpec spec;
  spec.text = std::string(text);
  struct Form {
    std::string_view prefix;
    LineSpec::Kind kind;
    bool needHost;
    const char* shape;
  };
  static constexpr Form kForms[] = {
      {"udp:", LineSpec::Kind::Udp, false, "udp:PORT or udp:ADDRESS:PORT"},
      {"tcp:", LineSpec::Kind::Tcp, true, "tcp:HOST:PORT"},
      {"tcp-listen:", LineSpec::Kind::TcpListen, false, "tcp-listen:PORT or tcp-listen:ADDRESS:PORT"},
  };
  for (const Form& form : kForms) {
    // substr stops at the text's end, so text shorter than the prefix just doesn't match.
    if (text.substr(0, form.prefix.size()) != form.prefix) continue;
    spec.kind = form.kind;
    if (!splitHostPort(text.substr(form.prefix.size()), form.needHost, spec.host, spec.port)) {
      error = std::string(text) + ": not a line (" + form.shape + ", PORT 1 to 65535)";
      return std::nullopt;
    }
    return spec;
  }
  if (text.empty()) {
    error = "an empty line name";
    return std::nullopt;
  }
  if (text == "pty") {
    spec.kind = LineSpec::Kind::Pty;
  } else {
    spec.path = std::string(text);
  }
  return spec;
}

}  // namespace platform
