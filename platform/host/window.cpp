// The window display: the 320 x 200 picture in an SDL2 window, scaled by a whole factor,
// and the window's keyboard as BIOS key codes.
#include "platform/host/window.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/bios.h"
#include "platform/host/display.h"
#include "platform/host/keydecoder.h"

namespace platform {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPixels = kWidth * kHeight;
constexpr int kDefaultScale = 3;
// At most 60 pictures a second.
constexpr std::chrono::microseconds kFrameInterval{16667};

// Code page 437 from 80h on.
constexpr char16_t kCodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// The code points of a UTF-8 string; malformed bytes are skipped.
std::vector<char32_t> decodeUtf8(const char* text) {
  std::vector<char32_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    unsigned char lead = *s++;
    int more = 0;  // continuation bytes
    // The lead byte tells how many bytes follow. Stray continuation bytes (80h to BFh) and leads
    // from F8h up get -1 and are skipped.
    if (lead >= 0xF0 && lead < 0xF8) {
      more = 3;
    } else if (lead >= 0xE0) {
      more = lead < 0xF0 ? 2 : -1;
    } else if (lead >= 0xC0) {
      more = 1;
    } else if (lead >= 0x80) {
      more = -1;
    }
    if (more < 0) continue;
    // The mask keeps the lead's payload: 1Fh, 0Fh or 07h for one, two or three more bytes. E2 82
    // AC starts with 2 and ends as U+20AC.
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    bool ok = true;
    for (int i = 0; i < more; ++i) {
      // The closing zero fails this test too, so a sequence cut short does not run past the end.
      // The byte that fails is not consumed and is read next as a lead.
      if ((*s & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = c << 6 | (*s++ & 0x3F);
    }
    if (ok) out.push_back(c);
  }
  return out;
}

// F1..F10 alone, with Shift, with Ctrl and with ALT, as the BIOS numbers them; F11 is 133.
BYTE functionKeyScan(SDL_Keycode sym, Uint16 mod) {
  if (sym == SDLK_F11) return 133;
  if (sym < SDLK_F1 || sym > SDLK_F10) return 0;
  // Each set is a run of ten codes. F3 has n = 2: 61 alone, 86 with Shift, 96 with Ctrl, 106 with
  // ALT. With several held, ALT outranks Ctrl, and Ctrl outranks Shift.
  int n = static_cast<int>(sym - SDLK_F1);
  if (mod & KMOD_ALT) return static_cast<BYTE>(104 + n);
  if (mod & KMOD_CTRL) return static_cast<BYTE>(94 + n);
  if (mod & KMOD_SHIFT) return static_cast<BYTE>(84 + n);
  return static_cast<BYTE>(59 + n);
}

// The cursor block, and the keypad when Num Lock is off (with it on, the keypad's
// digits come as text).
BYTE cursorScan(SDL_Keycode sym, Uint16 mod) {
  switch (sym) {
    case SDLK_HOME: return 71;
    case SDLK_UP: return 72;
    case SDLK_PAGEUP: return 73;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_END: return 79;
    case SDLK_DOWN: return 80;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    default: break;
  }
  // Returning 0 lets keyDown() go on, and the digit then comes through textInput().
  if (mod & KMOD_NUM) return 0;
  switch (sym) {
    case SDLK_KP_7: return 71;
    case SDLK_KP_8: return 72;
    case SDLK_KP_9: return 73;
    case SDLK_KP_4: return 75;
    case SDLK_KP_6: return 77;
    case SDLK_KP_1: return 79;
    case SDLK_KP_2: return 80;
    case SDLK_KP_3: return 81;
    case SDLK_KP_0: return 82;
    case SDLK_KP_PERIOD: return 83;
    default: return 0;
  }
}

}  // namespace

// ASCII stands for itself; the rest are looked up, so U+00E9 at index 2 gives 82h. 0 means that
// the code page has no such character, and textInput() leaves it out.
CHAR biosCharacter(char32_t c) {
  if (c >= 32 && c < 127) return static_cast<CHAR>(c);
  for (int i = 0; i < 128; ++i) {
    if (kCodePage437[i] == c) return static_cast<CHAR>(0x80 + i);
  }
  return 0;
}

// Sends a held right-ALT key, if there is one, as an ALT key and forgets it; with nothing held it
// does nothing.
void SdlKeyTranslator::deliverPendingAlt(KeyboardBuffer& out) {
  if (pendingAltScan_) out.pushExtended(pendingAltScan_);
  pendingAltScan_ = 0;
}

// Puts keys that are known at once into the buffer and leaves plain characters to textInput(). The
// result is true just for F12, which handle() turns into a screenshot.
bool SdlKeyTranslator::keyDown(const SDL_Keysym& key, KeyboardBuffer& out) {
  // An ALT key still undecided goes out before the new key, which keeps the typing order.
  deliverPendingAlt(out);
  // A drop left from an earlier key whose text did not come must not swallow this key's text.
  dropText_ = false;
  const SDL_Keycode sym = key.sym;
  const Uint16 mod = key.mod;
  if (sym == SDLK_F12) return true;
  BYTE scan = functionKeyScan(sym, mod);
  if (!scan) scan = cursorScan(sym, mod);
  if (scan) {
    out.pushExtended(scan);
    return false;
  }
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: out.push(13); return false;
    case SDLK_BACKSPACE: out.push(8); return false;
    case SDLK_TAB:
      if (mod & KMOD_SHIFT) {
        out.pushExtended(15);
      } else {
        out.push(9);
      }
      return false;
    case SDLK_ESCAPE: out.push(27); return false;
    default: break;
  }
  // A key with a character: alone or with Shift its text is the key; with ALT or Ctrl
  // the key event gives the code and the text (if any comes) is dropped.
  const CHAR base = sym > 0 && sym < 128 ? static_cast<CHAR>(sym) : 0;
  const bool leftAlt = mod & KMOD_LALT;
  const bool rightAlt = mod & KMOD_RALT;
  const bool ctrl = mod & KMOD_CTRL;
  // Ctrl together with right ALT is kept out of this branch, because some systems report AltGr as
  // that pair.
  if (leftAlt || (ctrl && !rightAlt)) {
    dropText_ = true;
    if (leftAlt) {
      if (BYTE altScan = base ? altScanCode(base) : 0) out.pushExtended(altScan);
    } else if (base >= 'a' && base <= 'z') {
      // Ctrl with a letter gives its control code: for Ctrl-C, 'c' - 'a' + 1 = 3.
      out.push(static_cast<CHAR>(base - 'a' + 1));
    }
  } else if (rightAlt && base) {
    // Right ALT may be a plain ALT or AltGr, and the key event can't tell which. The scan code
    // waits for the text: textInput() or endOfEvents() settles it.
    pendingAltScan_ = altScanCode(base);
    pendingAltKey_ = sym;
  }
  return false;
}

void SdlKeyTranslator::textInput(const char* utf8, KeyboardBuffer& out) {
  // Swallows one text event, the one that belongs to the ALT or Ctrl key already delivered.
  if (dropText_) {
    dropText_ = false;
    return;
  }
  std::vector<char32_t> text = decodeUtf8(utf8);
  if (pendingAltScan_) {
    // If the text is just the key's own character, in either case, right ALT added nothing and the
    // key counts as ALT. Right ALT with Q giving "q" is ALT-Q; giving "@" it types "@".
    char32_t own = text.size() == 1 && text[0] < 128
                       ? static_cast<char32_t>(std::tolower(static_cast<int>(text[0])))
                       : 0;
    if (own == static_cast<char32_t>(pendingAltKey_)) {
      deliverPendingAlt(out);
      return;
    }
    pendingAltScan_ = 0;  // AltGr: the text is the key
  }
  for (char32_t c : text) {
    if (CHAR code = biosCharacter(c)) out.push(code);
  }
}

// With the queue empty and no text to go with it, a held right-ALT key is taken as ALT; otherwise
// it would wait for the next key press.
void SdlKeyTranslator::endOfEvents(KeyboardBuffer& out) { deliverPendingAlt(out); }

// Takes the largest whole scale that fits and centres the picture: 1000 x 700 gives scale 3, so
// 960 x 600 at (20, 50). A window without area gives an empty rectangle.
PictureRect fitPicture(int width, int height) {
  if (width <= 0 || height <= 0) return {0, 0, 0, 0};
  int scale = std::min(width / kWidth, height / kHeight);
  int w = kWidth * scale;
  int h = kHeight * scale;
  // Smaller than 320 x 200, the picture shrinks by a fraction and keeps its shape. For 200 x 200
  // the width is the limit: 200 x 125 at (0, 37).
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

namespace {

using Clock = std::chrono::steady_clock;

// wake() has a lock and an atomic flag so that another thread can call it. The other members have
// no such guard and belong to the thread that runs the display.
class WindowDisplay final : public Display {
 public:
  static std::unique_ptr<WindowDisplay> open();
  ~WindowDisplay() override { restore(); }

  const char* name() const override { return "window"; }
  void modeChanged(BYTE) override { dirty_ = true; }
  void present(const BYTE* videoMemory, BYTE mode) override;
  bool hasKeyboard() const override { return true; }
  void pumpEvents(Events& events) override;
  bool hasEventWait() const override { return true; }
  void waitEvents(int ms) override;
  void wake() override;
  void restore() override;

 private:
  void handle(const SDL_Event& event, Events& events);
  void draw(const BYTE* videoMemory, BYTE mode);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Uint32 wakeEvent_ = 0;
  std::mutex wakeLock_;  // keeps wake() away from SDL while it shuts down
  bool alive_ = false;
  // Set while a wake event is queued, and cleared when that event is taken out.
  std::atomic<bool> wakePending_{false};
  std::vector<SDL_Event> held_;  // taken by waitEvents, handled by the next pump
  SdlKeyTranslator keys_;
  std::array<BYTE, kPixels> shown_{};
  BYTE shownMode_ = 0xFF;
  bool dirty_ = true;
  Clock::time_point lastDraw_{};
};

std::unique_ptr<WindowDisplay> WindowDisplay::open() {
  // The host machine owns SIGINT and SIGTERM; an idle emulator lets the screen saver run.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;

  auto display = std::make_unique<WindowDisplay>();
  int scale = kDefaultScale;
  SDL_Rect usable;
  // Lowers the scale until the window fits the desktop: with 900 x 700 usable, 960 x 600 is too
  // wide and the window opens at 640 x 400. If the bounds can't be read, the default scale stands.
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    while (scale > 1 && (kWidth * scale > usable.w || kHeight * scale > usable.h)) --scale;
  }
  display->window_ = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_UNDEFINED,
                                      SDL_WINDOWPOS_UNDEFINED, kWidth * scale, kHeight * scale,
                                      SDL_WINDOW_RESIZABLE);
  if (display->window_) display->renderer_ = SDL_CreateRenderer(display->window_, -1, 0);
  if (display->renderer_) {
    display->texture_ = SDL_CreateTexture(display->renderer_, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
  }
  display->wakeEvent_ = SDL_RegisterEvents(1);
  // SDL returns this value when it has no event numbers left to give.
  if (!display->texture_ || display->wakeEvent_ == static_cast<Uint32>(-1)) {
    // restore() does nothing unless alive_ is set, so it is set here to have the parts already
    // made destroyed.
    display->alive_ = true;
    display->restore();
    return nullptr;
  }
  SDL_SetTextureScaleMode(display->texture_, SDL_ScaleModeNearest);
  SDL_SetWindowMinimumSize(display->window_, kWidth, kHeight);
  // SDL sends text events just while text input is on, and plain characters reach the keyboard
  // buffer by no other way.
  SDL_StartTextInput();
  display->alive_ = true;
  return display;
}

void WindowDisplay::present(const BYTE* videoMemory, BYTE mode) {
  if (!window_) return;
  auto now = Clock::now();
  // A picture that comes too soon is skipped without touching shown_, so a later call still finds
  // the difference.
  if (now - lastDraw_ < kFrameInterval) return;
  bool graphics = mode == MODEGRAPHICS;
  // In text mode the memory is not compared, since the window is black whatever it holds.
  if (!dirty_ && mode == shownMode_ &&
      (!graphics || std::memcmp(videoMemory, shown_.data(), kPixels) == 0)) {
    return;
  }
  draw(videoMemory, mode);
  lastDraw_ = now;
}

void WindowDisplay::draw(const BYTE* videoMemory, BYTE mode) {
  // Only mode 13h has a picture; text mode shows black (console lines go to stderr).
  bool graphics = mode == MODEGRAPHICS;
  if (graphics) std::memcpy(shown_.data(), videoMemory, kPixels);
  shownMode_ = mode;
  dirty_ = false;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < kHeight; ++y) {
      // Rows are stepped by pitch, in bytes, since SDL may pad them beyond 320 x 4.
      auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + y * pitch);
      const BYTE* source = shown_.data() + y * kWidth;
      for (int x = 0; x < kWidth; ++x) {
        // The top byte is alpha, fully opaque. Outside mode 13h the colour part is 0, which gives
        // black.
        row[x] = 0xFF000000u | (graphics ? kVgaPalette[source[x]] : 0);
      }
    }
    SDL_UnlockTexture(texture_);
  }
  int width = 0;
  int height = 0;
  // Asked for at each draw, so the picture follows a resized window.
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  PictureRect r = fitPicture(width, height);
  SDL_Rect target{r.x, r.y, r.w, r.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // Paints the borders around the picture; the copy covers just the target rectangle.
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

void WindowDisplay::handle(const SDL_Event& event, Events& events) {
  switch (event.type) {
    case SDL_QUIT: events.closed = true; break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: events.closed = true; break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: dirty_ = true; break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
      // keyDown() stands first so that repeats of a held key still type. The repeat test then
      // keeps a held F12 to one screenshot.
      if (keys_.keyDown(event.key.keysym, events.keys) && !event.key.repeat) {
        events.screenshot = true;
      }
      break;
    case SDL_TEXTINPUT: keys_.textInput(event.text.text, events.keys); break;
    default:
      // The wake event's number is given at run time, so it can't be a case label.
      if (event.type == wakeEvent_) wakePending_ = false;
      break;
  }
}

void WindowDisplay::pumpEvents(Events& events) {
  if (!window_) return;
  // These left the queue before what is still in it, so handling them first keeps the order of
  // keys.
  for (const SDL_Event& event : held_) handle(event, events);
  held_.clear();
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event, events);
  keys_.endOfEvents(events.keys);
}

void WindowDisplay::waitEvents(int ms) {
  // With an event already held there is work to do, so the wait ends at once; held_ thus has at
  // most one event.
  if (!window_ || !held_.empty()) return;
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, ms)) {
    if (event.type == wakeEvent_) {
      wakePending_ = false;
    } else {
      // Kept rather than handled, because there is no Events here to put the result in.
      held_.push_back(event);
    }
  }
}

void WindowDisplay::wake() {
  // One wake event in the queue is enough, however many bytes arrive.
  if (wakePending_.exchange(true)) return;
  // Held through the push, so that restore() can't shut SDL down in the middle of it.
  std::lock_guard lock(wakeLock_);
  if (!alive_) return;
  SDL_Event event{};
  event.type = wakeEvent_;
  // No event was queued, so the flag must drop; left set, it would silence later calls.
  if (SDL_PushEvent(&event) <= 0) wakePending_ = false;
}

void WindowDisplay::restore() {
  {
    std::lock_guard lock(wakeLock_);
    if (!alive_) return;
    // From here on wake() returns without calling SDL, and a push that was under way has finished,
    // since it held the lock.
    alive_ = false;
  }
  // The texture belongs to the renderer and the renderer to the window, so they go in that order.
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  // present(), pumpEvents() and waitEvents() test this pointer and do nothing once it is null.
  window_ = nullptr;
  held_.clear();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

}  // namespace

std::unique_ptr<Display> makeWindowDisplay() { return WindowDisplay::open(); }
bool windowDisplayBuilt() { return true; }

}  // namespace platform
