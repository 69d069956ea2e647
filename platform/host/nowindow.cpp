// The window console's stand-in where SDL2 is not built in.
#include "platform/host/console.h"

namespace platform {

Console openWindowConsole() { return {}; }
bool windowDisplayBuilt() { return false; }

}  // namespace platform
