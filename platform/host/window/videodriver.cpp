#include "platform/host/window/videodriver.h"

#include <cstdlib>
#include <cstring>

#include "platform/host/window/sdlapi.h"

namespace platform {

namespace {

bool nonEmpty(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

bool shownToAPerson(const char* driver) {
  if (!driver) return false;
  for (const char* name : {"x11", "wayland", "kmsdrm"}) {
    if (std::strcmp(driver, name) == 0) return true;
  }
  return false;
}

}  // namespace

bool startWindowVideo(std::string& why) {
  if (!sdl::load(why)) return false;
  // The host machine owns SIGINT and SIGTERM; an idle emulator lets the screen saver run.
  sdl::SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl::SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl::SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Only drivers that show the window to a person, and of them those the environment
  // names a server for (a Wayland client with no compositor prints errors of its own),
  // unless SDL_VIDEODRIVER asks for one by name (the tests ask for the dummy driver).
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (!(asked && *asked)) {
    std::string drivers;
    if (nonEmpty("WAYLAND_DISPLAY")) drivers += "wayland,";
    if (nonEmpty("DISPLAY")) drivers += "x11,";
    drivers += "kmsdrm";
    sdl::SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (sdl::InitSubSystem(SDL_INIT_VIDEO) != 0) {
    const char* display = std::getenv("DISPLAY");
    why = nonEmpty("DISPLAY") ? std::string("no X server answers at DISPLAY=") + display
                              : std::string("no desktop answers");
    why += std::string(" (") + sdl::GetError() + ")";
    return false;
  }
  const char* driver = sdl::GetCurrentVideoDriver();
  if (!(asked && *asked) && !shownToAPerson(driver)) {
    why = std::string("SDL offers only its \"") + (driver ? driver : "?") +
          "\" video driver here, which shows nothing";
    sdl::QuitSubSystem(SDL_INIT_VIDEO);
    sdl::Quit();
    return false;
  }
  return true;
}

// No renderer is made, so no GL library is mapped (Mesa's software GL alone is over 40 MiB) and no
// texture kept.
bool drawsOnItsOwnFramebuffer(const char* driver) {
  if (!driver) return false;
  for (const char* name : {"x11", "dummy", "offscreen"}) {
    if (std::strcmp(driver, name) == 0) return true;
  }
  return false;
}

bool drawnByTheProcessor(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (sdl::GetRendererInfo(renderer, &info) != 0) return false;
  if (std::strcmp(info.name, "software") == 0) return true;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(sdl::GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  const char* name = reinterpret_cast<const char*>(getString(0x1F01));  // GL_RENDERER
  if (!name) return false;
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (std::strstr(name, software)) return true;
  }
  return false;
}

}  // namespace platform
