// The window display: the 320 x 200 picture in an SDL2 window, scaled by a whole factor.
// Its keys are read from the same window's events by WindowKeys.
#pragma once
#include <SDL.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/host/displays/display.h"
#include "platform/screen.h"

namespace platform {

// Where the 320 x 200 picture goes in a window of this size (in pixels): scaled by the
// largest whole factor that fits, centred; smaller than 320 x 200, fitted in proportion.
struct PictureRect {
  int x, y, w, h;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};
PictureRect fitPicture(int width, int height);

class WindowDisplay final : public Display {
 public:
  // The window, or null and the reason when none can be opened here (no desktop
  // answers, or SDL has only drivers that show nobody anything).
  static std::unique_ptr<WindowDisplay> open(std::string& why);
  ~WindowDisplay() override { restore(); }

  const char* name() const override { return "window"; }
  void modeChanged(BYTE) override { dirty_ = true; }
  void present(const BYTE* videoMemory, BYTE mode) override;
  void restore() override;
  void setStatus(std::string_view text) override;
  void setKeys(std::string_view keys) override;

  // For the window's keys, which share its event queue.
  bool isOpen() const { return window_ != nullptr; }
  // The window needs drawing again (shown, uncovered, resized).
  void touched() { dirty_ = true; }
  // The event type that only ends a wait.
  Uint32 wakeEvent() const { return wakeEvent_; }
  // From any thread: puts an event on the queue while the window is open.
  bool post(SDL_Event& event);

 private:
  void draw(const BYTE* videoMemory, BYTE mode);
  void retitle();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 wakeEvent_ = 0;
  std::string status_;
  std::string keys_;
  std::mutex postLock_;  // keeps post() away from SDL while it shuts down
  bool alive_ = false;
  std::array<BYTE, SCREENPIXELS> shown_{};
  BYTE shownMode_ = 0xFF;
  bool dirty_ = true;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace platform
