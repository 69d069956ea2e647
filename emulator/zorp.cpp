// zorp: the emulator on the host machine.
#include "emulator/zorp.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/glyphs.h"
#include "emulator/commandline.h"
#include "platform/host/console.h"
#include "platform/host/dirlock.h"
#include "platform/host/displays/cellglyphs.h"
#include "platform/host/hostmachine.h"
#include "platform/host/lines/devicelist.h"
#include "platform/host/lines/serialport.h"
#include "platform/host/stopnotice.h"
#include "platform/host/workfolder.h"
#include "platform/machine.h"
#include "platform/scancodes.h"

int main(int argc, char** argv) {
  // Started from the desktop's menu there is no terminal: a stop on a failure is shown in
  // a message box too, from the command line's first word on.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--desktop") platform::stopnotice::watch("zorp");
  }
  auto end = [](int code) { return platform::stopnotice::stopped(code); };
  // Help, the version and usage errors are answered before anything is opened.
  platform::HostOptions options;
  options.keys = "ALT-S setup, ALT-X quit";
  options.quitScan = SCANALTX;  // what the lines took off is logged before it ends the run
  zorp::RunChoices run;
  if (auto code = zorp::commandLine(argc, argv, run)) return end(*code);
  if (run.displays) platform::listDisplays();
  if (run.list) return platform::listSerialDevices();
  // A setting the lines can't use stops the program before anything is opened, as a bad
  // ZORP_KEEP does: one line, the value shown as printable text.
  if (const char* idle = std::getenv("ZORP_SENDER_IDLE"); !platform::senderIdleSetting(idle)) {
    std::fprintf(stderr, "Error: ZORP_SENDER_IDLE is not a number of seconds from 1 to 86400: %s\n",
                 platform::printable(idle).c_str());
    return end(zorp::EXITUSAGE);
  }
  options.line = run.line;
  if (run.baud) {
    zorp::BAUDGIVEN = true;
    zorp::GIVENBAUD = *run.baud;
  }
  // The terminal display names the cells it shows by the program's font.
  platform::cellglyphs::use({common::INDEXGLYPHS, common::GLYPHOFCELL, common::GLYPHCODEPOINTS});
  // A folder of its own (the menu entry's): entered before anything in it is looked at.
  if (!run.folder.empty()) {
    options.folder = platform::folderForTitle(run.folder);
    if (auto code = platform::enterFolder("zorp", run.folder)) return end(*code);
  }
  // One zorp per directory, taken before any file is renamed or emptied.
  if (auto code = platform::lockWorkingDirectory("zorp", "ZORP.LOG")) return end(*code);
  platform::runOnHost(1, argv, zorp::ZORPMAIN, options);
}
