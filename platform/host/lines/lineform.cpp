/*
 * Parses the text naming a line into a LineForm. parseLineForm() tries the network prefixes first;
 * a match hands the rest to splitHostPort(), which separates the host and has validPort() check
 * the port. A known prefix with a bad rest is an error, never a path, while other non-empty text
 * is `pty` or a device path.
 */
#include "platform/host/lines/lineform.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

bool validPort(std::string_view port) {
  // At most five digits keep stoul from overflowing; 99999 still gets through to the range check
  // below.
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  unsigned long value = std::stoul(std::string(port));
  return value >= 1 && value <= 65535;
}

// "PORT", "ADDRESS:PORT" or "[IPV6]:PORT" into its parts; `needHost`: the address must
// be there.
bool splitHostPort(std::string_view rest, bool needHost, std::string& host, std::string& port) {
  // The last colon is the split, so "[::1]:5025" gives "[::1]" and "5025", and the brackets then
  // come off.
  std::size_t colon = rest.rfind(':');
  std::string_view hostPart;
  std::string_view portPart = rest;
  if (colon != std::string_view::npos) {
    hostPart = rest.substr(0, colon);
    portPart = rest.substr(colon + 1);
    if (hostPart.size() >= 2 && hostPart.front() == '[' && hostPart.back() == ']') {
      hostPart = hostPart.substr(1, hostPart.size() - 2);
    }
    // A bracket left over is half an IPv6 form ("[::1:5025"), not a host name.
    if (hostPart.empty() || hostPart.find_first_of("[]") != std::string_view::npos) return false;
  }
  // Without a colon the host is empty: "5025" is refused after `tcp:`, but after `udp:` it goes on
  // and gets the host 127.0.0.1.
  if (needHost && hostPart.empty()) return false;
  if (!validPort(portPart)) return false;
  host = hostPart.empty() ? kDefaultListenAddress : std::string(hostPart);
  port = std::string(portPart);
  return true;
}

}  // namespace

std::optional<LineForm> parseLineForm(std::string_view text, std::string& error) {
  LineForm form;
  form.text = std::string(text);
  struct Form {
    std::string_view prefix;
    LineForm::Kind kind;
    bool needHost;
    const char* shape;
  };
  static constexpr Form kForms[] = {
      {"udp:", LineForm::Kind::Udp, false, "udp:PORT or udp:ADDRESS:PORT"},
      {"tcp:", LineForm::Kind::Tcp, true, "tcp:HOST:PORT"},
      {"tcp-listen:", LineForm::Kind::TcpListen, false,
       "tcp-listen:PORT or tcp-listen:ADDRESS:PORT"},
  };
  for (const Form& shape : kForms) {
    if (text.substr(0, shape.prefix.size()) != shape.prefix) continue;
    form.kind = shape.kind;
    if (!splitHostPort(text.substr(shape.prefix.size()), shape.needHost, form.host, form.port)) {
      error = std::string(text) + ": not a line (" + shape.shape + ", PORT 1 to 65535)";
      return std::nullopt;
    }
    return form;
  }
  if (text.empty()) {
    error = "an empty line name";
    return std::nullopt;
  }
  if (text == "pty") {
    form.kind = LineForm::Kind::Pty;
  } else {
    // The kind stays Device; whether the path exists is not checked here.
    form.path = std::string(text);
  }
  return form;
}

}  // namespace platform
