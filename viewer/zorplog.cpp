// zorplog: the log viewer on the host machine.
#include "viewer/zorplog.h"

#include "platform/host/hostmachine.h"

int main(int argc, char** argv) {
  platform::runOnHost(argc, argv, zorplog::ZORPLOGMAIN, "ENTER line, any key page, ALT-X quit");
}
