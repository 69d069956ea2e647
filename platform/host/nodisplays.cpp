// Stand-ins for the window and terminal displays where they are not built.
#include "platform/host/display.h"

namespace platform {

#ifndef ZORP_HAVE_WINDOW
std::unique_ptr<Display> makeWindowDisplay() { return nullptr; }
bool windowDisplayBuilt() { return false; }
#endif
#ifndef ZORP_HAVE_TERMINAL
std::unique_ptr<Display> makeTerminalDisplay() { return nullptr; }
#endif

}  // namespace platform
