#include "platform/host/window/window.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/host/clock.h"
#include "platform/host/window/sdlapi.h"
#include "platform/host/window/videodriver.h"
#include "platform/hostio/vgapng.h"
#include "platform/machine.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = SCREENWIDTH;
constexpr int kHeight = SCREENHEIGHT;
constexpr int kDefaultScale = 3;
// Pictures come at most as often as the screen refreshes (and 40 a second), and at
// least every 40 ms while the picture changes, so it follows the frame buffer within
// 50 ms.
constexpr std::chrono::milliseconds kSlowestFrame{40};
constexpr std::chrono::milliseconds kFastestFrame{25};
// Drawing may take at most about a tenth of the time.
constexpr int kCostShare = 10;

// The open window, for the X connection's loss.
WindowDisplay* g_window = nullptr;

// Xlib calls this when the connection to the X server breaks (the server ended, or
// the window's client was killed); it must not return, or Xlib ends the process itself.
int onXConnectionLost(void*) {
  if (g_window) g_window->lost();
  Machine& m = machine();
  m.consoleLine(std::string(program_invocation_short_name) +
                ": the window is gone (the X server ended or closed the connection)");
  m.stop(128 + SIGHUP, StopKind::Interruption);
}

// The X library SDL loaded is told to report a lost connection to us, as a hang-up; and
// the connection's descriptor, which the window's keys wait on (-1 when not on X11).
int watchTheXConnection(SDL_Window* window) {
  const char* driver = sdl::GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return -1;
  void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!x11) return -1;
  using Handler = int (*)(void*);
  auto setHandler = reinterpret_cast<Handler (*)(Handler)>(::dlsym(x11, "XSetIOErrorHandler"));
  if (setHandler) setHandler(&onXConnectionLost);
  auto connectionNumber = reinterpret_cast<int (*)(void*)>(::dlsym(x11, "XConnectionNumber"));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!connectionNumber || !sdl::GetWindowWMInfo(window, &info) ||
      info.subsystem != SDL_SYSWM_X11) {
    return -1;
  }
  return connectionNumber(info.info.x11.display);
}

}  // namespace

PictureRect fitPicture(int width, int height) {
  if (width <= 0 || height <= 0) return {0, 0, 0, 0};
  int scale = std::min(width / kWidth, height / kHeight);
  int w = kWidth * scale;
  int h = kHeight * scale;
  if (scale < 1) {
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

bool WindowDisplay::available(std::string& why) {
  if (!startWindowVideo(why)) return false;
  sdl::QuitSubSystem(SDL_INIT_VIDEO);
  sdl::Quit();
  return true;
}

std::unique_ptr<WindowDisplay> WindowDisplay::open(std::string& why) {
  if (!startWindowVideo(why)) return nullptr;

  auto display = std::unique_ptr<WindowDisplay>(new WindowDisplay);
  SDL_DisplayMode screen;
  int hz = sdl::GetCurrentDisplayMode(0, &screen) == 0 && screen.refresh_rate > 0
               ? screen.refresh_rate
               : 60;
  // A printout needs no more than 40 pictures a second, whatever the screen can show.
  display->refreshInterval_ =
      std::max<std::chrono::nanoseconds>(std::chrono::nanoseconds(1000000000 / hz), kFastestFrame);
  display->frameInterval_ = display->refreshInterval_;
  int scale = kDefaultScale;
  SDL_Rect usable;
  if (sdl::GetDisplayUsableBounds(0, &usable) == 0) {
    while (scale > 1 && (kWidth * scale > usable.w || kHeight * scale > usable.h)) --scale;
  }
  display->window_ = sdl::CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_UNDEFINED,
                                       SDL_WINDOWPOS_UNDEFINED, kWidth * scale, kHeight * scale,
                                       SDL_WINDOW_RESIZABLE);
  bool ownFramebuffer = drawsOnItsOwnFramebuffer(sdl::GetCurrentVideoDriver());
  // Asked before the window's surface is first taken: the framebuffer, not a texture.
  if (ownFramebuffer) sdl::SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (display->window_ && ownFramebuffer) {
    display->surface_ = sdl::GetWindowSurface(display->window_);
  } else if (display->window_) {
    display->renderer_ = sdl::CreateRenderer(display->window_, -1, 0);
  }
  if (display->renderer_ && drawnByTheProcessor(display->renderer_)) {
    // Without a graphics card, the picture is scaled into the window's surface too, and
    // only the rows that changed are sent.
    sdl::DestroyRenderer(display->renderer_);
    display->renderer_ = nullptr;
    display->surface_ = sdl::GetWindowSurface(display->window_);
  }
  if (display->renderer_) {
    display->texture_ = sdl::CreateTexture(display->renderer_, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  }
  display->wakeEvent_ = sdl::RegisterEvents(1);
  if ((!display->texture_ && !display->surface_) ||
      display->wakeEvent_ == static_cast<Uint32>(-1)) {
    why = std::string("the window could not be made (") + sdl::GetError() + ")";
    display->alive_ = true;
    display->restore();
    return nullptr;
  }
  if (display->texture_) sdl::SetTextureScaleMode(display->texture_, SDL_ScaleModeNearest);
  sdl::SetWindowMinimumSize(display->window_, kWidth, kHeight);
  sdl::StartTextInput();
  display->alive_ = true;
  g_window = display.get();
  display->connectionFd_ = watchTheXConnection(display->window_);
  return display;
}

void WindowDisplay::present(const BYTE* videoMemory, BYTE mode) {
  if (!window_) return;
  auto now = Clock::now();
  if (!notice_.empty() && now >= noticeUntil_) {
    notice_.clear();
    retitle();
  }
  if (now - lastDraw_ < frameInterval_) {
    heldBack_ = true;
    return;
  }
  heldBack_ = false;
  bool graphics = mode == MODEGRAPHICS;
  // The live screen as it is shown: nothing to compose or draw (the idle case).
  if (graphics && !dirty_ && mode == shownMode_ && viewBack_ == 0 &&
      std::memcmp(videoMemory, shown_.data(), SCREENPIXELS) == 0) {
    return;
  }
  compose(videoMemory, graphics);
  if (!dirty_ && mode == shownMode_ && wanted_ == shown_) return;
  shownMode_ = mode;
  draw();
  // A software renderer (a remote or virtual display) may take milliseconds a frame:
  // then pictures come further apart, never more than kSlowestFrame.
  auto cost = Clock::now() - now;
  frameInterval_ =
      std::clamp<std::chrono::nanoseconds>(cost * kCostShare, refreshInterval_, kSlowestFrame);
  lastDraw_ = now;
}

int WindowDisplay::msUntilFrameDue() const {
  return heldBack_ ? millisecondsUntil(lastDraw_ + frameInterval_, Clock::now()) : -1;
}

void WindowDisplay::compose(const BYTE* videoMemory, bool graphics) {
  // Only mode 13h has a picture; text mode shows black (console lines go to stderr).
  if (!graphics) {
    wanted_.fill(0);
    return;
  }
  int back = std::min(viewBack_, history_.rows());
  int fromHistory = std::min(back * 8, static_cast<int>(kHeight));
  for (int y = 0; y < fromHistory; ++y) {
    history_.pixelRow(back - y / 8, y % 8, wanted_.data() + y * kWidth);
  }
  std::memcpy(wanted_.data() + fromHistory * kWidth, videoMemory,
              static_cast<std::size_t>(kHeight - fromHistory) * kWidth);
}

void WindowDisplay::draw() {
  // Only the rows that changed go to the texture.
  int first = 0;
  int last = kHeight - 1;
  if (!dirty_) {
    while (first < kHeight && std::memcmp(wanted_.data() + first * kWidth,
                                          shown_.data() + first * kWidth, kWidth) == 0) {
      ++first;
    }
    while (last >= first && std::memcmp(wanted_.data() + last * kWidth,
                                        shown_.data() + last * kWidth, kWidth) == 0) {
      --last;
    }
  }
  bool full = dirty_;
  dirty_ = false;
  if (first <= last && !texture_) {
    std::memcpy(shown_.data() + first * kWidth, wanted_.data() + first * kWidth,
                static_cast<std::size_t>(last - first + 1) * kWidth);
  } else if (first <= last) {
    int rows = last - first + 1;
    rowPixels_.resize(static_cast<std::size_t>(rows) * kWidth);
    const BYTE* source = wanted_.data() + first * kWidth;
    for (std::size_t i = 0; i < rowPixels_.size(); ++i)
      rowPixels_[i] = 0xFF000000u | kVgaPalette[source[i]];
    SDL_Rect band{0, first, kWidth, rows};
    sdl::UpdateTexture(texture_, &band, rowPixels_.data(), kWidth * 4);
    std::memcpy(shown_.data() + first * kWidth, source, static_cast<std::size_t>(rows) * kWidth);
  }
  if (surface_) {
    drawOnSurface(full, first, last);
    return;
  }
  int width = 0;
  int height = 0;
  sdl::GetRendererOutputSize(renderer_, &width, &height);
  PictureRect r = fitPicture(width, height);
  SDL_Rect target{r.x, r.y, r.w, r.h};
  sdl::SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  sdl::RenderClear(renderer_);
  sdl::RenderCopy(renderer_, texture_, nullptr, &target);
  if (viewBack_ > 0) {
    // Not the live screen: a thin amber bar along the picture's foot.
    SDL_Rect bar{r.x, r.y + r.h - std::max(2, r.h / 200), r.w, std::max(2, r.h / 200)};
    sdl::SetRenderDrawColor(renderer_, 0xFF, 0xB0, 0x00, 255);
    sdl::RenderFillRect(renderer_, &bar);
  }
  sdl::RenderPresent(renderer_);
}

void WindowDisplay::drawOnSurface(bool full, int first, int last) {
  // The surface goes with the window's size: taken afresh after a change.
  if (full) surface_ = sdl::GetWindowSurface(window_);
  if (!surface_) return;
  PictureRect r = fitPicture(surface_->w, surface_->h);
  int scale = r.w / kWidth;
  if (scale < 1 || r.w != kWidth * scale || r.h != kHeight * scale) {
    // Smaller than the picture: fitted by SDL's own scaling.
    SDL_Surface* picture =
        sdl::CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!picture) return;
    for (int i = 0; i < static_cast<int>(SCREENPIXELS); ++i) {
      static_cast<Uint32*>(picture->pixels)[i] = 0xFF000000u | kVgaPalette[shown_[i]];
    }
    SDL_Rect target{r.x, r.y, r.w, r.h};
    sdl::FillRect(surface_, nullptr, sdl::MapRGB(surface_->format, 0, 0, 0));
    sdl::UpperBlitScaled(picture, nullptr, surface_, &target);
    sdl::FreeSurface(picture);
    sdl::UpdateWindowSurface(window_);
    return;
  }
  if (full) {
    first = 0;
    last = kHeight - 1;
    sdl::FillRect(surface_, nullptr, sdl::MapRGB(surface_->format, 0, 0, 0));
  }
  if (first > last && markerShown_ == (viewBack_ > 0)) return;
  if (SDL_MUSTLOCK(surface_)) sdl::LockSurface(surface_);
  Uint32 colours[256];
  for (int i = 0; i < 256; ++i) {
    Uint32 c = kVgaPalette[static_cast<std::size_t>(i)];
    colours[i] = sdl::MapRGB(surface_->format, static_cast<Uint8>(c >> 16),
                             static_cast<Uint8>(c >> 8), static_cast<Uint8>(c));
  }
  auto* base = static_cast<Uint8*>(surface_->pixels);
  const int bytes = surface_->format->BytesPerPixel;
  for (int y = first; y <= last && bytes == 4; ++y) {
    auto* out = reinterpret_cast<Uint32*>(base + (r.y + y * scale) * surface_->pitch) + r.x;
    const BYTE* in = shown_.data() + y * kWidth;
    for (int x = 0; x < kWidth; ++x) {
      for (int k = 0; k < scale; ++k) out[x * scale + k] = colours[in[x]];
    }
    for (int k = 1; k < scale; ++k) {
      std::memcpy(reinterpret_cast<Uint8*>(out) + k * surface_->pitch, out,
                  static_cast<std::size_t>(r.w) * 4);
    }
  }
  // Not the live screen: a thin amber bar along the picture's foot.
  int barHeight = std::max(2, scale);
  SDL_Rect bar{r.x, r.y + r.h - barHeight, r.w, barHeight};
  if (viewBack_ > 0) sdl::FillRect(surface_, &bar, sdl::MapRGB(surface_->format, 0xFF, 0xB0, 0x00));
  if (SDL_MUSTLOCK(surface_)) sdl::UnlockSurface(surface_);
  SDL_Rect rects[2];
  int count = 0;
  if (first <= last) rects[count++] = {r.x, r.y + first * scale, r.w, (last - first + 1) * scale};
  if (viewBack_ > 0 || markerShown_) rects[count++] = bar;
  markerShown_ = viewBack_ > 0;
  if (full) {
    sdl::UpdateWindowSurface(window_);
  } else if (count > 0) {
    sdl::UpdateWindowSurfaceRects(window_, rects, count);
  }
}

void WindowDisplay::videoScrolling(const BYTE* leaving, WORD bytes) {
  for (int done = 0; done + ScrollBack::kRowPixels <= bytes; done += ScrollBack::kRowPixels) {
    history_.push(leaving + done);
    // A view that looks back stays on what it shows.
    if (viewBack_ > 0) viewBack_ = std::min(viewBack_ + 1, history_.rows());
  }
}

void WindowDisplay::scrollView(int rows) {
  int back = std::clamp(viewBack_ + rows, 0, history_.rows());
  if (back == viewBack_) return;
  viewBack_ = back;
  lastDraw_ = {};  // at once
}

void WindowDisplay::toggleFullscreen() {
  if (!window_) return;
  bool full = sdl::GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  sdl::SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  dirty_ = true;
  lastDraw_ = {};
}

void WindowDisplay::setStatus(std::string_view text) {
  status_ = text;
  retitle();
}

void WindowDisplay::setKeys(std::string_view keys) {
  keys_ = keys;
  retitle();
}

void WindowDisplay::consoleLine(std::string_view line) {
  Display::consoleLine(line);
  if (::isatty(STDERR_FILENO) || line.empty()) return;
  notice_ = line;
  noticeUntil_ = Clock::now() + noticeTime_;
  retitle();
}

void WindowDisplay::retitle() {
  if (!window_) return;
  // The parts after the program's name, each left out while empty: the latest console
  // line for a while (it tells what changed, so it stands in for the status), else the
  // line's status; then the keys.
  std::string_view parts[] = {notice_.empty() ? status_ : notice_, keys_};
  sdl::SetWindowTitle(window_, displayTitle(parts).c_str());
}

bool WindowDisplay::post(SDL_Event& event) {
  std::lock_guard lock(postLock_);
  return alive_ && sdl::PushEvent(&event) > 0;
}

void WindowDisplay::restore() {
  {
    std::lock_guard lock(postLock_);
    if (!alive_) return;
    alive_ = false;
  }
  g_window = nullptr;
  if (lost_) {
    // Nothing of SDL's can be called on a connection that is gone.
    window_ = nullptr;
    return;
  }
  if (texture_) sdl::DestroyTexture(texture_);
  if (renderer_) sdl::DestroyRenderer(renderer_);
  if (window_) sdl::DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  sdl::QuitSubSystem(SDL_INIT_VIDEO);
  sdl::Quit();
}

}  // namespace platform
