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

constexpr std::size_t kBurst = 6000;  // more than a ring's 4095 unread bytes
constexpr BYTE XON = 0x11;
constexpr BYTE XOFF = 0x13;

std::vector<BYTE> readAll(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Halts and resumes alternate, starting with a halt: each state change signals once.
std::string checkFlowSignals(platform::SimLine& line, FLOWTYPE flow) {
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
    std::ofstream("ZORP.DAT", std::ios::binary).write(reinterpret_cast<const char*>(setup), sizeof setup);
  }
  platform::SimMachine sim;
  sim.recordPorts = false;
  if (bursts) {
    for (std::size_t at = 0; at < stream.size(); at += kBurst) {
      std::size_t end = std::min(stream.size(), at + kBurst);
      sim.perform([&sim, &stream, port, at, end] {
        for (std::size_t k = at; k < end; ++k) sim.injectNow(port, stream[k]);
      });
    }
  } else {
    sim.sendBytes(port, stream);
  }
  sim.typeExtended(SCANALTX);
  int code = sim.run(zorp::ZORPMAIN);
  if (code != 0) return "the run ended with " + std::to_string(code) + ", not with ALT-X";
  std::string flowProblem = checkFlowSignals(sim.line[port], flow);
  if (!flowProblem.empty()) return flowProblem;
  // Each byte's log form is at least one character; a graphics block's count takes seven.
  if (!bursts && readAll("ZORP.LOG").size() < stream.size()) return "received bytes missing from the log";
  return "";
}

}  // namespace zorpfuzz
