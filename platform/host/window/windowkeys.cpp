#include "platform/host/window/windowkeys.h"

#include <poll.h>
#include <unistd.h>

#include "platform/host/window/sdlapi.h"

namespace platform {

namespace {

// The mouse wheel moves the view this many cell rows a notch.
constexpr int kRowsPerNotch = 3;

bool isModifier(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
      return true;
    default:
      return false;
  }
}

}  // namespace

void WindowKeys::handle(const SDL_Event& event, KeyboardBuffer& keyboard, Events& events) {
  switch (event.type) {
    case SDL_QUIT:
      events.ended = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          events.ended = true;
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          window_.touched();
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      if (!isModifier(key.sym)) window_.showLive();
      // F11 and Alt+Enter are the window's own: the programs never read either.
      bool enter = key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER;
      if (key.sym == SDLK_F11 || (enter && (key.mod & KMOD_ALT))) {
        if (!event.key.repeat) window_.toggleFullscreen();
      } else if (translator_.keyDown(key, keyboard) && !event.key.repeat) {
        ++events.screenshots;
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      int notches =
          event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      window_.scrollView(notches * kRowsPerNotch);
      break;
    }
    case SDL_TEXTINPUT:
      translator_.textInput(event.text.text, keyboard);
      break;
    default:
      if (event.type == window_.wakeEvent()) wakePending_ = false;
      break;
  }
}

Keys::Events WindowKeys::service(KeyboardBuffer& keyboard) {
  Events events;
  if (!window_.isOpen()) {
    held_.clear();
    return events;
  }
  for (const SDL_Event& event : held_) handle(event, keyboard, events);
  held_.clear();
  SDL_Event event;
  while (sdl::PollEvent(&event)) handle(event, keyboard, events);
  translator_.endOfEvents(keyboard);
  return events;
}

void WindowKeys::wait(int ms) {
  if (!window_.isOpen() || !held_.empty()) return;
  SDL_Event event;
  if (waitsOnDescriptors()) {
    // What SDL has read already comes first; then a wait for the X server or a wake-up.
    if (sdl::PollEvent(&event)) {
      held_.push_back(event);
      return;
    }
    pollfd fds[2] = {{window_.connectionFd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    ::poll(fds, 2, ms);
    // Cleared before the pipe is emptied: a wake after this writes again. The program
    // looks at what arrived once the wait is over, so no wake is lost.
    wakePending_ = false;
    char buffer[64];
    while (::read(wakeRead_, buffer, sizeof buffer) > 0) {}
    return;
  }
  if (sdl::WaitEventTimeout(&event, ms)) {
    if (event.type == window_.wakeEvent()) {
      wakePending_ = false;
    } else {
      held_.push_back(event);
    }
  }
}

void WindowKeys::wake() {
  if (waitsOnDescriptors()) {
    // One byte in the pipe is enough, however many bytes arrive.
    if (wakePending_.exchange(true)) return;
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &c, 1);
    return;
  }
  // One wake event in the queue is enough, however many bytes arrive.
  if (wakePending_.exchange(true)) return;
  SDL_Event event{};
  event.type = window_.wakeEvent();
  if (!window_.post(event)) wakePending_ = false;
}

}  // namespace platform
