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
  // The window must outlive its keys.
  explicit WindowKeys(WindowDisplay& window) : window_(window) {}

  Events service(KeyboardBuffer& keyboard) override;
  void wait(int milliseconds) override;
  void wake() override;

 private:
  void handle(const SDL_Event& event, KeyboardBuffer& keyboard, Events& events);

  WindowDisplay& window_;
  std::atomic<bool> wakePending_{false};
  std::vector<SDL_Event> held_;  // taken by wait, handled by the next service
  SdlKeyTranslator translator_;
};

}  // namespace platform
