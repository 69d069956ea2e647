// The SDL2 calls the window display makes, reached through pointers filled when the
// window is chosen: SDL and the desktop libraries behind it are mapped only by a program
// that opens a window, not by every start-up of one that shows nothing or draws in the
// terminal.
#pragma once
#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

#define ZORP_SDL_CALLS(X)       \
  X(CreateRGBSurfaceWithFormat) \
  X(CreateRenderer)             \
  X(CreateTexture)              \
  X(CreateWindow)               \
  X(DestroyRenderer)            \
  X(DestroyTexture)             \
  X(DestroyWindow)              \
  X(FillRect)                   \
  X(FreeSurface)                \
  X(GL_GetProcAddress)          \
  X(GetCurrentDisplayMode)      \
  X(GetCurrentVideoDriver)      \
  X(GetDisplayUsableBounds)     \
  X(GetError)                   \
  X(GetRendererInfo)            \
  X(GetRendererOutputSize)      \
  X(GetWindowFlags)             \
  X(GetWindowSurface)           \
  X(GetWindowWMInfo)            \
  X(InitSubSystem)              \
  X(LockSurface)                \
  X(MapRGB)                     \
  X(PollEvent)                  \
  X(PushEvent)                  \
  X(Quit)                       \
  X(QuitSubSystem)              \
  X(RegisterEvents)             \
  X(RenderClear)                \
  X(RenderCopy)                 \
  X(RenderFillRect)             \
  X(RenderPresent)              \
  X(SetHint)                    \
  X(SetRenderDrawColor)         \
  X(SetTextureScaleMode)        \
  X(SetWindowFullscreen)        \
  X(SetWindowMinimumSize)       \
  X(SetWindowTitle)             \
  X(ShowSimpleMessageBox)       \
  X(StartTextInput)             \
  X(UnlockSurface)              \
  X(UpdateTexture)              \
  X(UpdateWindowSurface)        \
  X(UpdateWindowSurfaceRects)   \
  X(UpperBlitScaled)            \
  X(WaitEventTimeout)

namespace platform::sdl {

// Written once by load() on the program's thread, before any other thread can reach the
// window; read-only after that.
#define ZORP_SDL_POINTER(name) inline decltype(&::SDL_##name) name = nullptr;
ZORP_SDL_CALLS(ZORP_SDL_POINTER)
#undef ZORP_SDL_POINTER

// Maps SDL2 and fills the pointers; false, and the reason in `why`, when it cannot. Later
// calls answer as the first did.
bool load(std::string& why);

}  // namespace platform::sdl
