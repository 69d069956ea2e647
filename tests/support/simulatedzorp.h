// zorp itself on the simulated machine, in-process, in a scratch directory of its own with
// the built font: what it leaves after receiving a stream and then ALT-X, for tests that
// hold the built program or another program's reading of a log to it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "emulator/zorp.h"
#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"

namespace e2e {

// ZORP.DAT for COM1 at 115200 baud, 8N1, no flow control.
inline const std::vector<BYTE> kCom1At115200 = {0, 3, 1, 11, 0, 0};

struct SimulatedZorp {
  std::string log;          // ZORP.LOG
  std::vector<BYTE> frame;  // the screen it left
};

// `keys` are typed first (with no `setup`, the setup screen's answers: the first names
// the port the stream comes in on).
inline SimulatedZorp simulatedZorp(const std::string& fontPath, const std::string& stream,
                                   const std::string& keys = "",
                                   const std::vector<BYTE>& setup = kCom1At115200) {
  testsupport::ScratchDir scratch;
  std::filesystem::copy_file(fontPath, "FONT.DAT");
  if (!setup.empty()) testsupport::writeFile("ZORP.DAT", setup);
  platform::SimMachine sim;
  sim.typeText(keys);
  sim.sendBytes(setup.empty() ? keys[0] - '1' : 0, stream);
  sim.typeExtended(SCANALTX);
  EXPECT_EQ(sim.run(zorp::ZORPMAIN), 0);
  return {testsupport::readText("ZORP.LOG"), sim.frame()};
}

}  // namespace e2e
