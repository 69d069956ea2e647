// zorplog: the log viewer on the host machine.
#include "viewer/zorplog.h"

#include "common/glyphs.h"
#include "platform/host/displays/cellglyphs.h"
#include "platform/host/hostmachine.h"
#include "viewer/commandline.h"

int main(int argc, char** argv) {
  // Help is answered before any file is opened.
  if (auto code = zorplog::commandLine(argc, argv)) return *code;
  platform::HostOptions options;
  options.keys = "ENTER line, any key page, ALT-X quit";
  // The terminal display names the cells it shows by the program's font.
  platform::cellglyphs::use({common::INDEXGLYPHS, common::GLYPHOFCELL, common::GLYPHCODEPOINTS});
  platform::runOnHost(argc, argv, zorplog::ZORPLOGMAIN, options);
}
