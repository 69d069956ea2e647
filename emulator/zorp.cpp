// zorp: the emulator on the host machine.
#include "emulator/zorp.h"

#include "platform/host/commandline.h"
#include "platform/host/dirlock.h"
#include "platform/host/hostmachine.h"

int main(int argc, char** argv) {
  // Help, the version and usage errors are answered before anything is opened.
  platform::HostOptions options;
  options.keys = "ALT-S setup, ALT-X quit";
  if (auto code = platform::zorpCommandLine(argc, argv, options.line)) return *code;
  // One zorp per directory, taken before any file is renamed or emptied.
  if (auto code = platform::lockWorkingDirectory("zorp")) return *code;
  platform::runOnHost(1, argv, zorp::ZORPMAIN, options);
}
