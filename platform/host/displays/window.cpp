/*
 * Shows the emulated screen in an SDL2 window, copying video memory through one streaming texture.
 * open() sets up the video subsystem, window, renderer, texture and wake event, and hands back an
 * object only when they all exist. present() is offered the screen repeatedly and passes to draw()
 * only what needs drawing, no more often than the frame interval allows. restore() takes
 * everything down once; alive_, guarded by postLock_, shuts out post() calls from other threads
 * before SDL goes away.
 */
#include "platform/host/displays/window.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/hostio/vgapng.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = SCREENWIDTH;
constexpr int kHeight = SCREENHEIGHT;
constexpr int kDefaultScale = 3;
// At most 60 pictures a second.
constexpr std::chrono::microseconds kFrameInterval{16667};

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

PictureRect fitPicture(int width, int height) {
  if (width <= 0 || height <= 0) return {0, 0, 0, 0};
  // Whole-number division rounds down: a 1000 x 700 window gives min(3, 3) = 3, so the picture is
  // 960 x 600 at (20, 50). A result of 0 means the window is too small for even the unscaled
  // picture.
  int scale = std::min(width / kWidth, height / kHeight);
  int w = kWidth * scale;
  int h = kHeight * scale;
  if (scale < 1) {
    // Cross-multiplied, this asks whether the width is the tighter limit, without losing
    // fractions. For 160 x 150, 32000 <= 48000 holds, so the picture is 160 x 100. The max() calls
    // keep a very thin window from giving a side of 0.
    if (width * kHeight <= height * kWidth) {
      w = width;
      h = std::max(1, width * kHeight / kWidth);
    } else {
      h = height;
      w = std::max(1, height * kWidth / kHeight);
    }
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

std::unique_ptr<WindowDisplay> WindowDisplay::open(std::string& why) {
  // The host machine owns SIGINT and SIGTERM; an idle emulator lets the screen saver run.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Only drivers that show the window to a person, and of them those the environment
  // names a server for (a Wayland client with no compositor prints errors of its own),
  // unless SDL_VIDEODRIVER asks for one by name (the tests ask for the dummy driver).
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (!(asked && *asked)) {
    std::string drivers;
    if (nonEmpty("WAYLAND_DISPLAY")) drivers += "wayland,";
    if (nonEmpty("DISPLAY")) drivers += "x11,";
    drivers += "kmsdrm";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    const char* display = std::getenv("DISPLAY");
    why = nonEmpty("DISPLAY") ? std::string("no X server answers at DISPLAY=") + display
                              : std::string("no desktop answers");
    why += std::string(" (") + SDL_GetError() + ")";
    return nullptr;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  // A driver named in SDL_VIDEODRIVER skips this check, so the dummy driver still opens.
  if (!(asked && *asked) && !shownToAPerson(driver)) {
    why = std::string("SDL offers only its \"") + (driver ? driver : "?") +
          "\" video driver here, which shows nothing";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return nullptr;
  }

  auto display = std::make_unique<WindowDisplay>();
  int scale = kDefaultScale;
  SDL_Rect usable;
  // Starts at three times the size and shrinks until both sides fit: 800 x 600 of usable space
  // gives 2, a 640 x 400 window. If the bounds can't be read, the default stays.
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    while (scale > 1 && (kWidth * scale > usable.w || kHeight * scale > usable.h)) --scale;
  }
  display->window_ = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_UNDEFINED,
                                      SDL_WINDOWPOS_UNDEFINED, kWidth * scale, kHeight * scale,
                                      SDL_WINDOW_RESIZABLE);
  // Each step runs only if the one before it succeeded, so testing texture_ below covers all
  // three.
  if (display->window_) display->renderer_ = SDL_CreateRenderer(display->window_, -1, 0);
  if (display->renderer_) {
    display->texture_ = SDL_CreateTexture(display->renderer_, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  }
  display->wakeEvent_ = SDL_RegisterEvents(1);
  if (!display->texture_ || display->wakeEvent_ == static_cast<Uint32>(-1)) {
    why = std::string("the window could not be made (") + SDL_GetError() + ")";
    // restore() returns at once unless alive_ is set, and would leave the parts already made
    // behind.
    display->alive_ = true;
    display->restore();
    return nullptr;
  }
  SDL_SetTextureScaleMode(display->texture_, SDL_ScaleModeNearest);
  SDL_SetWindowMinimumSize(display->window_, kWidth, kHeight);
  SDL_StartTextInput();
  // Set last, so post() accepts events only once the window is complete.
  display->alive_ = true;
  return display;
}

void WindowDisplay::present(const BYTE* videoMemory, BYTE mode) {
  if (!window_) return;
  auto now = Clock::now();
  // Returning here leaves dirty_ and shown_ untouched, so a change that comes too early is found
  // again by a later call.
  if (now - lastDraw_ < kFrameInterval) return;
  bool graphics = mode == MODEGRAPHICS;
  // Text mode is drawn black whatever the memory holds, so only dirty_ or a change of mode makes
  // it draw again.
  if (!dirty_ && mode == shownMode_ &&
      (!graphics || std::memcmp(videoMemory, shown_.data(), SCREENPIXELS) == 0)) {
    return;
  }
  draw(videoMemory, mode);
  lastDraw_ = now;
}

void WindowDisplay::draw(const BYTE* videoMemory, BYTE mode) {
  // Only mode 13h has a picture; text mode shows black (console lines go to stderr).
  bool graphics = mode == MODEGRAPHICS;
  // The pixels below are read from this copy, so the next comparison in present() is made against
  // exactly what was drawn.
  if (graphics) std::memcpy(shown_.data(), videoMemory, SCREENPIXELS);
  shownMode_ = mode;
  dirty_ = false;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < kHeight; ++y) {
      // The pitch is in bytes and may be larger than four times the width, so each row is found by
      // byte offset before the cast.
      auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + y * pitch);
      const BYTE* source = shown_.data() + y * kWidth;
      for (int x = 0; x < kWidth; ++x) {
        row[x] = 0xFF000000u | (graphics ? kVgaPalette[source[x]] : 0);
      }
    }
    SDL_UnlockTexture(texture_);
  }
  int width = 0;
  int height = 0;
  // Asked at every draw, so a resized window is followed without keeping its size.
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  PictureRect r = fitPicture(width, height);
  SDL_Rect target{r.x, r.y, r.w, r.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

void WindowDisplay::setStatus(std::string_view text) {
  status_ = text;
  retitle();
}

void WindowDisplay::setKeys(std::string_view keys) {
  keys_ = keys;
  retitle();
}

void WindowDisplay::retitle() {
  // "zorp - COM1 /dev/ttyUSB0 9600 8N2 - ALT-S setup, ALT-X quit"
  if (!window_) return;
  std::string title = program_invocation_short_name;
  for (const std::string* part : {&status_, &keys_}) {
    if (!part->empty()) title += " - " + *part;
  }
  SDL_SetWindowTitle(window_, title.c_str());
}

bool WindowDisplay::post(SDL_Event& event) {
  // The lock is held during the push as well: restore() can't clear alive_ and start shutting SDL
  // down until the push is done.
  std::lock_guard lock(postLock_);
  return alive_ && SDL_PushEvent(&event) > 0;
}

void WindowDisplay::restore() {
  {
    std::lock_guard lock(postLock_);
    if (!alive_) return;
    // Once this is false no post() reaches SDL, so the teardown below runs without the lock. A
    // second call, such as the destructor's, returns above.
    alive_ = false;
  }
  // Textures go before their renderer, since destroying a renderer frees its textures too. The
  // null window_ then turns later present() and retitle() calls into no-ops.
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

}  // namespace platform
