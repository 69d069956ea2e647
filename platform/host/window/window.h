// The window display: the 320 x 200 picture in an SDL2 window, scaled by a whole factor,
// fullscreen on request, with a scroll-back of the rows that went off the top. Its keys
// are read from the same window's events by WindowKeys.
#pragma once
#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/displays/display.h"
#include "platform/host/window/scrollback.h"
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
  // Whether a window would open here (SDL2 loads and a desktop answers), without one.
  static bool available(std::string& why);
  ~WindowDisplay() override { restore(); }

  const char* name() const override { return "window"; }
  void modeChanged(BYTE) override { dirty_ = true; }
  void present(const BYTE* videoMemory, BYTE mode) override;
  void videoScrolling(const BYTE* leaving, WORD bytes) override;
  void restore() override;
  void setStatus(std::string_view text) override;
  void setKeys(std::string_view keys) override;
  // On standard error; where that is no terminal (a program started from a desktop
  // menu), the window's title shows the line too, in place of the status, for a while.
  void consoleLine(std::string_view line) override;
  // How long a console line stays in the title (10 s).
  void setNoticeTime(std::chrono::milliseconds time) { noticeTime_ = time; }

  // For the window's keys, which share its event queue.
  bool isOpen() const { return window_ != nullptr; }
  // The window needs drawing again (shown, uncovered, resized).
  void touched() { dirty_ = true; }
  // F11 or Alt+Enter: fullscreen on or off, the picture still scaled by a whole factor.
  void toggleFullscreen();
  // The mouse wheel: `rows` cell rows further back (negative: forward). Any key gives
  // the live screen back.
  void scrollView(int rows);
  void showLive() { scrollView(-viewBack_); }
  int viewBack() const { return viewBack_; }
  int msUntilFrameDue() const override;
  // The connection to the desktop broke: the window is gone, and SDL must not be called.
  void lost() { lost_ = true; }
  // The X server connection's descriptor, readable when events come; -1 on other drivers.
  int connectionFd() const { return connectionFd_; }
  // The event type that only ends a wait.
  Uint32 wakeEvent() const { return wakeEvent_; }
  // From any thread: puts an event on the queue while the window is open.
  bool post(SDL_Event& event);

 private:
  WindowDisplay() : history_(kHistoryRows) {}
  static constexpr int kHistoryRows = 10000;
  void compose(const BYTE* videoMemory, bool graphics);
  void draw();
  void drawOnSurface(bool full, int first, int last);
  void retitle();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's own, when drawn without a renderer
  bool markerShown_ = false;
  Uint32 wakeEvent_ = 0;
  std::string status_;
  std::string keys_;
  std::string notice_;  // the latest console line, while it is in the title
  std::chrono::steady_clock::time_point noticeUntil_{};
  std::chrono::milliseconds noticeTime_{10000};
  std::mutex postLock_;  // keeps post() away from SDL while it shuts down
  bool alive_ = false;
  std::atomic<bool> lost_{false};
  int connectionFd_ = -1;
  ScrollBack history_;
  int viewBack_ = 0;  // cell rows the view is scrolled back; 0 live
  std::array<BYTE, SCREENPIXELS> wanted_{};
  std::array<BYTE, SCREENPIXELS> shown_{};  // what the texture holds
  std::vector<Uint32> rowPixels_;
  BYTE shownMode_ = 0xFF;
  bool dirty_ = true;
  bool heldBack_ = false;  // a present() came before the next picture was due
  std::chrono::nanoseconds refreshInterval_{16666667};
  std::chrono::nanoseconds frameInterval_{16666667};
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace platform
