#include "simlog.h"

#include <filesystem>
#include <stdexcept>

#include "emulator/zorp.h"
#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"

namespace faults {

std::vector<BYTE> simulatedLog(const std::vector<BYTE>& stream, const std::vector<BYTE>& setup) {
  testsupport::ScratchDir scratch;
  std::filesystem::copy_file(FONT_DAT_PATH, "FONT.DAT");
  testsupport::writeFile("ZORP.DAT", setup);
  platform::SimMachine sim;
  sim.recordPorts = false;
  sim.sendBytes(setup.at(0), stream);
  sim.typeExtended(SCANALTX);
  if (sim.run(zorp::ZORPMAIN) != 0)
    throw std::runtime_error("the simulated run did not end with ALT-X");
  return testsupport::readFile("ZORP.LOG");
}

std::vector<BYTE> setupAt115200(BYTE flow) { return {0, 3, 0, 11, 0, flow}; }

}  // namespace faults
