// The window console's stand-in where SDL2 is not built in.
#include "platform/host/console.h"
#include "platform/host/window/messagebox.h"

namespace platform {

Console openWindowConsole(std::string& why, int, int) {
  why = "built without SDL2";
  return {};
}
bool windowDisplayBuilt() { return false; }

bool windowAvailable(std::string& why) {
  why = "built without SDL2";
  return false;
}

bool showErrorBox(const std::string&, const std::string&, std::string& why) {
  why = "built without SDL2";
  return false;
}

}  // namespace platform
