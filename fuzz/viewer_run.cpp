// The viewer on the simulated machine, replaying and printing one arbitrary log.
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "runs.h"
#include "viewer/zorplog.h"

namespace zorpfuzz {

namespace {

constexpr BYTE ESCAPEBYTE = 0x1B;

std::vector<BYTE> readAll(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The printer stream holds bit images (ESC "L" n, 8 dots a column; ESC "*" 33 n, 24 dots
// in 3 bytes a column), line ends (ESC "A" 8 or 12, then CR) and line feeds, and nothing
// else. Every dot column is printed twice, so a bit image's columns come in equal pairs.
std::string checkPrinterStream(const std::vector<BYTE>& out) {
  std::size_t at = 0;
  while (at < out.size()) {
    if (out[at] == 0x0A) {
      ++at;
      continue;
    }
    if (out[at] != ESCAPEBYTE || at + 1 >= out.size()) return "stray byte in the printer stream";
    BYTE command = out[at + 1];
    if (command == 'A') {
      if (at + 3 >= out.size() || (out[at + 2] != 8 && out[at + 2] != 12) || out[at + 3] != 0x0D) {
        return "malformed line end";
      }
      at += 4;
      continue;
    }
    std::size_t header = command == 'L' ? 4 : 5;
    if (command == '*' && (at + 2 >= out.size() || out[at + 2] != 33))
      return "unknown bit image mode";
    if (command != 'L' && command != '*') return "unknown printer command";
    if (at + header > out.size()) return "bit image header cut short";
    std::size_t columns = out[at + header - 2] | out[at + header - 1] << 8;
    std::size_t width = command == 'L' ? 1 : 3;
    if (columns == 0 || columns % 2 != 0 || columns > 512)
      return "bit image of an odd or impossible width";
    at += header;
    if (at + columns * width > out.size()) return "bit image cut short";
    for (std::size_t c = 0; c < columns; c += 2) {
      for (std::size_t k = 0; k < width; ++k) {
        if (out[at + c * width + k] != out[at + (c + 1) * width + k])
          return "a dot column not printed twice";
      }
    }
    at += columns * width;
  }
  return "";
}

std::string checkViewerRun(const std::uint8_t* data, std::size_t size) {
  BYTE settings = size > 0 ? data[0] : 0;
  std::ofstream("LOG", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(size > 0 ? data + 1 : data),
             static_cast<std::streamsize>(size > 0 ? size - 1 : 0));
  static const char* const kPrinters[8][2] = {{nullptr, nullptr},     {"/POUT.PRN", nullptr},
                                              {"/POUT.PRN", "/24"},   {"/POUT.PRN", "/24T"},
                                              {"/POUT.PRN", "/24G"},  {"/POUT.PRN", "/24x"},
                                              {"/POUT.PRN", nullptr}, {"/pOUT.PRN", nullptr}};
  const auto& printer = kPrinters[settings & 7];
  std::vector<std::string> params = {"LOG"};
  for (const char* p : printer) {
    if (p) params.emplace_back(p);
  }
  static constexpr WORD kKeys[4] = {' ', 13, 59 << 8, SCANALTX << 8};
  WORD key = kKeys[(settings >> 3) & 3];

  platform::SimMachine sim;
  sim.recordPorts = false;
  sim.setParams(params);
  // Each stop takes one key; the wait that discards keys typed ahead then finds none.
  // A stop needs a line advance, and each character makes at most one.
  for (std::size_t stop = 0; stop < size + 64; ++stop) {
    if (key >> 8) {
      sim.typeExtended(static_cast<BYTE>(key >> 8));
    } else {
      sim.typeKey(static_cast<CHAR>(key));
    }
    sim.perform([] {});
  }
  int code = sim.run(zorplog::ZORPLOGMAIN);
  if (code != 0) return "the run ended with " + std::to_string(code);
  if (printer[0]) return checkPrinterStream(readAll("OUT.PRN"));
  return "";
}

}  // namespace zorpfuzz
