/*
 * Turns SDL window events into BIOS keys and machine events. service() drains the queue through
 * handle(), which passes key and text events to the translator, counts screenshots and marks the
 * end when the window closes. wait() has to take an event off the queue to notice it, so it parks
 * it in held_ for the next service().
 */
#include "platform/host/keys/windowkeys.h"

namespace platform {

void WindowKeys::handle(const SDL_Event& event, KeyboardBuffer& keyboard, Events& events) {
  switch (event.type) {
    case SDL_QUIT: events.ended = true; break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: events.ended = true; break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: window_.touched(); break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
      // Auto-repeat is left out, so holding the screenshot key down counts once.
      if (translator_.keyDown(event.key.keysym, keyboard) && !event.key.repeat) {
        ++events.screenshots;
      }
      break;
    case SDL_TEXTINPUT: translator_.textInput(event.text.text, keyboard); break;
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
  // Held events left the queue first, so they are handled before newer ones to keep the typing
  // order.
  for (const SDL_Event& event : held_) handle(event, keyboard, events);
  held_.clear();
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event, keyboard, events);
  translator_.endOfEvents(keyboard);
  return events;
}

void WindowKeys::wait(int ms) {
  if (!window_.isOpen() || !held_.empty()) return;
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, ms)) {
    if (event.type == window_.wakeEvent()) {
      wakePending_ = false;
    } else {
      held_.push_back(event);
    }
  }
}

void WindowKeys::wake() {
  // One wake event in the queue is enough, however many bytes arrive.
  if (wakePending_.exchange(true)) return;
  SDL_Event event{};
  event.type = window_.wakeEvent();
  // A failed post leaves no event to clear the flag; left set, it would make later wakes return
  // without posting.
  if (!window_.post(event)) wakePending_ = false;
}

}  // namespace platform
