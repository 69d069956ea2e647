// The command line of zorpsend.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace zorpsend {

struct Options {
  unsigned baud = 9600;
  int dataBits = 8;
  char parity = 'N';  // N, E, O, M or S
  int stopBits = 1;
  bool xonxoff = false;
  std::string ptyLink;  // set: make a pseudo-terminal pair and link this path to its line
  std::string device;   // set: write into this serial device or pseudo-terminal
  std::string input;    // the byte file, "-" for standard input

  // Bits on the line for one byte: start bit, data bits, parity bit, stop bits.
  unsigned frameBits() const { return 1 + dataBits + (parity != 'N') + stopBits; }
  std::string format() const;  // such as "8N1"
};

// The options, or nothing with `error` set to what is wrong.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const USAGE;

}  // namespace zorpsend
