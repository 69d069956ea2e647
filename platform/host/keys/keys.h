// Where the host's keys come from: a terminal or pipe (standard input, or the terminal
// the terminal display draws on), or the window's own keyboard. Keys go into the BIOS
// keyboard buffer as (character, scan code) pairs; the screenshot key (F12, which the
// BIOS key read never returns) and the end of key input are told to the machine.
#pragma once
#include "platform/keyboard.h"

namespace platform {

class Keys {
 public:
  // What the machine must act on after a look at the keys.
  struct Events {
    int screenshots = 0;  // times the screenshot key was pressed
    bool ended = false;   // no key can come any more: input ended or window closed
  };

  virtual ~Keys() = default;

  // At every service entry: keys that come as events (the window's) are taken here.
  virtual Events service(KeyboardBuffer&) { return {}; }
  // The program is about to look at its keyboard. `waiting`: it waits for a key, so
  // input is read at once; otherwise at a keyboard's pace.
  virtual Events poll(KeyboardBuffer&, bool /*waiting*/) { return {}; }
  // Nothing is ready: wait up to `milliseconds` for a key or a wake().
  virtual void wait(int milliseconds) = 0;
  // From any thread: end a wait early.
  virtual void wake() = 0;
  // Gives the keyboard back (exit, signals). Must be safe to call twice.
  virtual void restore() {}
  // Job control: the keyboard's mode given back before a stop, taken again after it.
  virtual void suspend() {}
  virtual void resume() {}
};

}  // namespace platform
