// The emulator on the simulated machine, fed one arbitrary received stream.
#include <fstream>
#include <iterator>
#include <vector>

#include "emulator/zorp.h"
#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "runs.h"

namespace zorpfuzz {

namespace {

constexpr std::size_t kBurst = 6000;      // more than a ring's unread bytes
constexpr std::size_t kRingHolds = 4095;  // unread bytes a ring tells apart
constexpr std::size_t kHaltAt = 3841;     // unread bytes at which the sender is halted
constexpr BYTE XON = 0x11;
constexpr BYTE XOFF = 0x13;

std::vector<BYTE> readAll(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Halts and resumes alternate, starting with a halt: each state change signals once.
// `halts` is how many times the ring had to stop the sender; each halt is followed by
// a resume, since the program reads the ring empty before ALT-X.
std::string checkFlowSignals(platform::SimLine& line, FLOWTYPE flow, std::size_t halts) {
  auto sent = line.sentBytes();
  if (flow != XONXOFF && !sent.empty()) return "bytes sent without XON/XOFF flow control";
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] != (i % 2 == 0 ? XOFF : XON)) return "XOFF and XON out of turn";
  }
  // The first write of the modem control register is INITCOM's; every later one moves RTS.
  const auto& modem = line.modem;
  if (flow != RTSCTS && modem.size() > 1) return "RTS moved without RTS/CTS flow control";
  for (std::size_t i = 0; i < modem.size(); ++i) {
    if (!modem[i].first) return "DTR dropped";
    if (modem[i].second != (i % 2 == 0)) return "RTS moved out of turn";
  }
  std::size_t signals = flow == XONXOFF ? sent.size() : flow == RTSCTS ? modem.size() - 1 : 0;
  if (flow != NO && signals != 2 * halts) {
    return std::to_string(signals) + " flow signals where " + std::to_string(2 * halts) +
           " were due (a halt and a resume for each burst that fills the ring)";
  }
  return "";
}

}  // namespace

std::string checkEmulatorRun(const std::uint8_t* data, std::size_t size) {
  BYTE settings = size > 0 ? data[0] : 0;
  std::vector<BYTE> stream(size > 0 ? data + 1 : data, data + size);
  int port = settings & 1;
  FLOWTYPE flow = static_cast<FLOWTYPE>(((settings >> 1) & 3) % 3);
  bool bursts = settings & 8;
  {
    // COM port, data bits, stop bits, 115200 baud, no parity, flow control.
    const BYTE setup[6] = {static_cast<BYTE>(port), D8, S1, B115200, NONE, flow};
    std::ofstream("ZORP.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(setup), sizeof setup);
  }
  platform::SimMachine sim;
  sim.recordPorts = false;
  // A burst arrives whole while the program waits, so it meets an empty ring: the ring
  // keeps its first 4095 bytes, and one of 3841 or more halts the sender once. Bytes
  // sent in pieces the program keeps up with are all kept and never halt it.
  std::size_t kept = stream.size();
  std::size_t halts = 0;
  if (bursts) {
    kept = 0;
    for (std::size_t at = 0; at < stream.size(); at += kBurst) {
      std::size_t end = std::min(stream.size(), at + kBurst);
      sim.perform([&sim, &stream, port, at, end] {
        for (std::size_t k = at; k < end; ++k) sim.injectNow(port, stream[k]);
      });
      kept += std::min(end - at, kRingHolds);
      if (end - at >= kHaltAt) ++halts;
    }
  } else {
    sim.sendBytes(port, stream);
  }
  sim.typeExtended(SCANALTX);
  int code = sim.run(zorp::ZORPMAIN);
  if (code != 0) return "the run ended with " + std::to_string(code) + ", not with ALT-X";
  std::string flowProblem = checkFlowSignals(sim.line[port], flow, halts);
  if (!flowProblem.empty()) return flowProblem;
  // Each byte's log form is at least one character; a graphics block's count takes seven.
  if (readAll("ZORP.LOG").size() < kept) return "received bytes missing from the log";
  return "";
}

}  // namespace zorpfuzz
