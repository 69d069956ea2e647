// Keys from the window: its keyboard events as BIOS keys, its closing as the end of
// input. The window's event queue is read here; what concerns the picture (uncovered,
// resized) is handed back to the window display.
#pragma once
#include <SDL.h>

#include <atomic>
#include <vector>

#include "platform/host/keys/keys.h"
#include "platform/host/window/sdlkeys.h"
#include "platform/host/window/window.h"

namespace platform {

class WindowKeys final : public Keys {
 public:
  // The window must outlive its keys. On X11 a wait also ends for a byte on `wakeRead`,
  // which wake() writes to `wakeWrite` (-1: none, the wake is an event in the window's
  // queue).
  explicit WindowKeys(WindowDisplay& window, int wakeRead = -1, int wakeWrite = -1)
      : window_(window), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {}

  Events service(KeyboardBuffer& keyboard) override;
  void wait(int milliseconds) override;
  void wake() override;

 private:
  void handle(const SDL_Event& event, KeyboardBuffer& keyboard, Events& events);

  // Waits on the X connection and the wake-up pipe, so that no other thread calls SDL
  // (a wake event posted from the receiving thread reached the X server from there, and
  // a lost connection was then reported on that thread).
  bool waitsOnDescriptors() const {
    return window_.connectionFd() >= 0 && wakeRead_ >= 0 && wakeWrite_ >= 0;
  }

  WindowDisplay& window_;
  int wakeRead_, wakeWrite_;
  std::atomic<bool> wakePending_{false};
  std::vector<SDL_Event> held_;  // taken by wait, handled by the next service
  SdlKeyTranslator translator_;
};

}  // namespace platform
