// A message box of the window system, without a window of the program's: SDL2's simple
// message box, SDL loaded at run time as the window loads it.
#pragma once
#include <string>

namespace platform {

// Shows an error box with `title` and `text` and waits until it is closed; false, with
// the reason in `why`, where SDL2 is not built in or can't be loaded, or no box opens.
bool showErrorBox(const std::string& title, const std::string& text, std::string& why);

}  // namespace platform
