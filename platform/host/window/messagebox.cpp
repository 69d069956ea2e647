#include "platform/host/window/messagebox.h"

#include "platform/host/window/sdlapi.h"

namespace platform {

bool showErrorBox(const std::string& title, const std::string& text, std::string& why) {
  if (!sdl::load(why)) return false;
  // SDL needs no video set-up for it: the box opens its own connection to the desktop.
  if (sdl::ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) != 0) {
    why = sdl::GetError();
    return false;
  }
  return true;
}

}  // namespace platform
