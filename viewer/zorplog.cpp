// zorplog: the log viewer on the host machine.
#include "viewer/zorplog.h"

#include "platform/host/commandline.h"
#include "platform/host/hostmachine.h"

int main(int argc, char** argv) {
  // Help is answered before any file is opened.
  if (auto code = platform::zorplogCommandLine(argc, argv)) return *code;
  platform::HostOptions options;
  options.keys = "ENTER line, any key page, ALT-X quit";
  platform::runOnHost(argc, argv, zorplog::ZORPLOGMAIN, options);
}
