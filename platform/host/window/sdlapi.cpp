#include "platform/host/window/sdlapi.h"

#include <dlfcn.h>

namespace platform::sdl {

bool load(std::string& why) {
  static int state = 0;  // 0 not tried, 1 loaded, -1 failed
  static std::string failure;
  if (state == 0) {
    // The library name of SDL 2's runtime package; the handle is kept to the end.
    void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* error = ::dlerror();
      failure = std::string("SDL2 cannot be loaded (") + (error ? error : "unknown error") + ")";
      state = -1;
    } else {
      state = 1;
#define ZORP_SDL_RESOLVE(name)                                             \
  name = reinterpret_cast<decltype(name)>(::dlsym(library, "SDL_" #name)); \
  if (!name && state == 1) {                                               \
    failure = "SDL2 has no SDL_" #name;                                    \
    state = -1;                                                            \
  }
      ZORP_SDL_CALLS(ZORP_SDL_RESOLVE)
#undef ZORP_SDL_RESOLVE
    }
  }
  if (state < 0) why = failure;
  return state > 0;
}

}  // namespace platform::sdl
