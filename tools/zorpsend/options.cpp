#include "options.h"

#include <cctype>
#include <charconv>

namespace zorpsend {

const char* const USAGE =
    "Usage: zorpsend [--baud N] [--format 8N1] [--xonxoff] --pty LINKPATH FILE|-\n"
    "       zorpsend [--baud N] [--format 8N1] [--xonxoff] DEVICE FILE|-\n"
    "       zorpsend --help | -h | --version | -V\n"
    "Plays FILE (or standard input) into a serial line at N bit/s (default 9600).\n"
    "An option's value may also be joined to it: --baud=2400.\n"
    "  --pty LINKPATH  make a pseudo-terminal pair, print the path of its line, link\n"
    "                  LINKPATH to it, and send once the receiver has opened the line\n"
    "  DEVICE          a serial device such as /dev/ttyUSB0, or a pseudo-terminal line\n"
    "  --format DPS    data bits 5-8, parity N E O M S, stop bits 1-2 (default 8N1)\n"
    "  --xonxoff       stop after a received XOFF (13h), go on after XON (11h)\n";

std::string Options::format() const {
  return std::to_string(dataBits) + parity + std::to_string(stopBits);
}

namespace {

bool parseFormat(const std::string& text, Options& options) {
  if (text.size() != 3) return false;
  const char data = text[0], stop = text[2];
  const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
  if (data < '5' || data > '8' || std::string("NEOMS").find(parity) == std::string::npos ||
      (stop != '1' && stop != '2')) {
    return false;
  }
  // Set only once all three characters have passed, so a refused text changes nothing.
  options.dataBits = data - '0';
  options.parity = parity;
  options.stopBits = stop - '0';
  return true;
}

bool parseBaud(const std::string& text, unsigned& baud) {
  const char* end = text.data() + text.size();
  auto [rest, failure] = std::from_chars(text.data(), end, baud);
  // The lower limit also keeps zero out of sendPaced's division. A rate such as 12345 passes here
  // and suits a pair, but openDevice refuses it for a terminal device.
  return failure == std::errc() && rest == end && baud >= 50 && baud <= 4000000;
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A long option's value follows it, or is joined to it by '=' (--baud=9600).
    std::string arg = args[i];
    std::optional<std::string> joined;
    if (auto equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      joined = arg.substr(equals + 1);
      arg.resize(equals);
    }
    auto value = [&](std::string& out) {
      if (joined) {
        out = *joined;
      } else if (i + 1 < args.size()) {
        out = args[++i];
      } else {
        error = arg + " needs a value";
        return false;
      }
      return true;
    };
    std::string text;
    if (arg == "--baud") {
      if (!value(text)) return std::nullopt;
      if (!parseBaud(text, options.baud)) {
        error = "bad bit rate: " + text;
        return std::nullopt;
      }
    } else if (arg == "--format") {
      if (!value(text)) return std::nullopt;
      if (!parseFormat(text, options)) {
        error = "bad format (data bits, parity, stop bits, such as 8N1): " + text;
        return std::nullopt;
      }
    } else if (arg == "--xonxoff") {
      if (joined) {
        error = "--xonxoff takes no value";
        return std::nullopt;
      }
      options.xonxoff = true;
    } else if (arg == "--pty") {
      if (!value(options.ptyLink)) return std::nullopt;
      if (options.ptyLink.empty()) {
        error = "--pty needs a link path";
        return std::nullopt;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option: " + args[i];
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  const std::size_t wanted = options.ptyLink.empty() ? 2 : 1;
  if (positional.size() != wanted) {
    error = options.ptyLink.empty() ? "give a DEVICE and a FILE (or --pty LINKPATH and a FILE)"
                                    : "give one FILE with --pty";
    return std::nullopt;
  }
  if (wanted == 2) options.device = positional[0];
  options.input = positional.back();
  return options;
}

}  // namespace zorpsend
