// zorp: the emulator on the host machine.
#include "emulator/zorp.h"
#include "platform/host/hostmachine.h"

int main(int argc, char** argv) {
  platform::runOnHost(argc, argv, zorp::ZORPMAIN, "ALT-S setup, ALT-X quit");
}
