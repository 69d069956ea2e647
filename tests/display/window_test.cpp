// The window display: SDL key events as BIOS codes, the picture's place in the window,
// and the window itself on SDL's dummy video driver.
#include "platform/host/window/window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/bios.h"
#include "platform/host/console.h"
#include "platform/host/window/sdlkeys.h"
#include "platform/hostio/vgapng.h"

namespace {

using platform::KeyboardBuffer;
using platform::PictureRect;
using platform::SdlKeyTranslator;

// One event for the translator: a key going down (with modifiers), or text.
struct Event {
  SDL_Keycode sym = 0;
  Uint16 mod = 0;
  // Decides what an Event is: with text set, the test loop sends it as text input and ignores sym
  // and mod; null means a key press.
  const char* text = nullptr;
};
Event down(SDL_Keycode sym, Uint16 mod = 0) { return {sym, mod, nullptr}; }
Event text(const char* t) { return {0, 0, t}; }

// The codes a program reads, in order: characters, or 0 and the scan code.
std::vector<int> readAll(KeyboardBuffer& keys) {
  // Empties the buffer as it goes, so a later readAll() sees just what came after. An extended key
  // takes two reads: ALT-X comes out as 0, then 45.
  std::vector<int> codes;
  while (keys.ready()) codes.push_back(keys.read());
  return codes;
}

// Every row gets a fresh translator and buffer, so a right Alt press left undecided in one row
// can't leak into the next.
TEST(SdlKeyTranslator, KeysBecomeBiosCodes) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<int> codes;
  };
  const Uint16 LALT = KMOD_LALT, RALT = KMOD_RALT, CTRL = KMOD_LCTRL, SHIFT = KMOD_LSHIFT;
  // Right Alt is ambiguous until it is known what follows, because on some layouts it is AltGr.
  // With 'x' down, the text "x" confirms ALT (0, 45), while 'q' down followed by "@" means the
  // character alone. The UTF-8 bytes c3 a9 are U+00E9, which is 130 in code page 437; e2 82 ac is
  // the euro sign, which that page doesn't have, so the expected list is empty.
  const Case cases[] = {
      {"letter: the key gives nothing, its text the character", {down('a'), text("a")}, {'a'}},
      {"shifted letter", {down(SDLK_LSHIFT, SHIFT), down('z', SHIFT), text("Z")}, {'Z'}},
      {"layout character in code page 437", {text("\xc3\xa9")}, {130}},
      {"several characters at once", {text("a1 ")}, {'a', '1', ' '}},
      {"a character the PC lacks", {text("\xe2\x82\xac")}, {}},
      {"Enter", {down(SDLK_RETURN)}, {13}},
      {"keypad Enter", {down(SDLK_KP_ENTER)}, {13}},
      {"Backspace", {down(SDLK_BACKSPACE)}, {8}},
      {"Tab", {down(SDLK_TAB)}, {9}},
      {"Shift+Tab", {down(SDLK_TAB, SHIFT)}, {0, 15}},
      {"Escape", {down(SDLK_ESCAPE)}, {27}},
      {"Ctrl+A", {down('a', CTRL)}, {1}},
      {"Ctrl+Z, text dropped", {down('z', CTRL), text("z")}, {26}},
      {"ALT-X, text dropped", {down('x', LALT), text("x")}, {0, 45}},
      {"ALT-S", {down('s', LALT)}, {0, 31}},
      {"ALT-N", {down('n', LALT)}, {0, 49}},
      {"ALT-Q and ALT-M", {down('q', LALT), down('m', LALT)}, {0, 16, 0, 50}},
      {"ALT-A and ALT-L", {down('a', LALT), down('l', LALT)}, {0, 30, 0, 38}},
      {"ALT-1 and ALT-0", {down('1', LALT), down('0', LALT)}, {0, 120, 0, 129}},
      {"ALT with a key the PC has no code for", {down(0xE9, LALT), text("\xc3\xa9")}, {}},
      {"right Alt with the key's own letter is ALT", {down('x', RALT), text("x")}, {0, 45}},
      {"right Alt without text is ALT", {down('x', RALT)}, {0, 45}},
      {"right Alt before the next key", {down('s', RALT), down('a'), text("a")}, {0, 31, 'a'}},
      {"AltGr character", {down('q', RALT), text("@")}, {'@'}},
      {"AltGr character the PC lacks", {down('e', RALT), text("\xe2\x82\xac")}, {}},
      {"F1 and F10", {down(SDLK_F1), down(SDLK_F10)}, {0, 59, 0, 68}},
      {"Shift+F1, Ctrl+F1, Alt+F4",
       {down(SDLK_F1, SHIFT), down(SDLK_F1, CTRL), down(SDLK_F4, LALT)},
       {0, 84, 0, 94, 0, 107}},
      {"F11", {down(SDLK_F11)}, {0, 133}},
      {"cursor block",
       {down(SDLK_HOME), down(SDLK_UP), down(SDLK_PAGEUP), down(SDLK_LEFT), down(SDLK_RIGHT),
        down(SDLK_END), down(SDLK_DOWN), down(SDLK_PAGEDOWN), down(SDLK_INSERT), down(SDLK_DELETE)},
       {0, 71, 0, 72, 0, 73, 0, 75, 0, 77, 0, 79, 0, 80, 0, 81, 0, 82, 0, 83}},
      {"keypad without Num Lock is the cursor block",
       {down(SDLK_KP_8), down(SDLK_KP_PERIOD)},
       {0, 72, 0, 83}},
      {"keypad with Num Lock gives its digit", {down(SDLK_KP_8, KMOD_NUM), text("8")}, {'8'}},
      {"modifier keys alone",
       {down(SDLK_LSHIFT, SHIFT), down(SDLK_LCTRL, CTRL), down(SDLK_LALT, LALT)},
       {}},
  };
  for (const Case& c : cases) {
    // Puts the row's name into any failure message below; without it the codes alone wouldn't tell
    // which row failed.
    SCOPED_TRACE(c.name);
    SdlKeyTranslator translator;
    KeyboardBuffer keys;
    for (const Event& e : c.events) {
      if (e.text) {
        translator.textInput(e.text, keys);
      } else {
        SDL_Keysym key{};
        key.sym = e.sym;
        key.mod = e.mod;
        // True is kept for the screenshot key, which no row here presses.
        EXPECT_FALSE(translator.keyDown(key, keys));
      }
    }
    // Has to come before reading: the row "right Alt without text is ALT" has no later event to
    // settle it, so the end of the batch must do it.
    translator.endOfEvents(keys);
    EXPECT_EQ(readAll(keys), c.codes);
  }
}

// The key is reported by the return value alone. The buffer is checked after endOfEvents(), so
// that a code held back until then would be noticed too.
TEST(SdlKeyTranslator, F12IsTheScreenshotKeyNotAKey) {
  SdlKeyTranslator translator;
  KeyboardBuffer keys;
  SDL_Keysym key{};
  key.sym = SDLK_F12;
  EXPECT_TRUE(translator.keyDown(key, keys));
  translator.endOfEvents(keys);
  EXPECT_FALSE(keys.ready());
}

TEST(FitPicture, WholeFactorCentredOrFittedInProportion) {
  struct Case {
    int width, height;
    PictureRect rect;
  };
  // 1000x700 has room for 3 x 320 and 3 x 200, so the picture is 960x600 with (1000 - 960) / 2 =
  // 20 to its left and 50 above. One column short of 960 drops to factor 2, and the odd remainder
  // rounds down: (959 - 640) / 2 = 159. Below 320x200 no whole factor fits, so the tighter side
  // decides: 300x100 allows a height of 100, hence a width of 160 and a left margin of 70. An
  // empty window gives an empty rectangle.
  const Case cases[] = {
      {960, 600, {0, 0, 960, 600}},   {1000, 700, {20, 50, 960, 600}},
      {640, 610, {0, 105, 640, 400}}, {959, 600, {159, 100, 640, 400}},
      {320, 200, {0, 0, 320, 200}},   {160, 200, {0, 50, 160, 100}},
      {300, 100, {70, 0, 160, 100}},  {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::fitPicture(c.width, c.height), c.rect) << c.width << "x" << c.height;
  }
}

// The window on SDL's dummy video driver, drawing with the software renderer.
class WindowDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must be set before the console opens, because SDL reads it when its video part starts. The 1
    // replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string why;
    platform::Console console = platform::openWindowConsole(why);
    display = std::move(console.display);
    keys = std::move(console.keys);
    ASSERT_NE(display, nullptr) << why;
    // Finds the window by trying SDL's small window numbers and keeps the first that exists.
    for (Uint32 id = 1; id < 16 && !window; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and then display may still be null.
    if (display) display->restore();
  }

  // Waits out the frame interval, so that the next present draws if anything changed.
  static void nextFrame() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

  // Events as the window gets them, then what the keys make of them.
  platform::Keys::Events deliver(const std::vector<SDL_Event>& events, KeyboardBuffer& buffer) {
    // All the events are queued before the single service() call, so they are handled as one batch
    // and in this order.
    for (const SDL_Event& e : events) push(e);
    return keys->service(buffer);
  }
  static SDL_Event keyDown(SDL_Keycode sym, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
  }
  // A positive y is a turn away from the user, which the scroll-back test takes as looking back.
  // The normal direction says that the sign isn't flipped.
  static SDL_Event wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
  }

  // A pixel of what the window shows: without a graphics card (here, the dummy driver)
  // the picture is drawn into the window's own surface.
  Uint32 pixelAt(int x, int y) {
    // Returns 0xRRGGBB whatever the surface's own pixel layout is, so results can be compared with
    // kVgaPalette directly.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    EXPECT_NE(surface, nullptr) << SDL_GetError();
    // For a missing surface or a point beyond its right or bottom edge. The value is neither black
    // nor white, so such a comparison fails instead of reading past the pixels.
    if (!surface || x >= surface->w || y >= surface->h) return 0xDEAD;
    Uint32 raw = 0;
    // The pitch is the length of a row in bytes and can be more than the width times 4, so rows
    // must be stepped by it. The copy assumes four bytes a pixel.
    std::memcpy(&raw, static_cast<Uint8*>(surface->pixels) + y * surface->pitch + x * 4, 4);
    Uint8 r = 0, g = 0, b = 0;
    SDL_GetRGB(raw, surface->format, &r, &g, &b);
    return static_cast<Uint32>(r) << 16 | static_cast<Uint32>(g) << 8 | b;
  }

  // SDL copies the event into its queue, so callers may change and reuse theirs afterwards. It
  // returns 1 when the event was queued and 0 when a filter dropped it, hence the exact
  // comparison.
  void push(const SDL_Event& event) { ASSERT_EQ(SDL_PushEvent(const_cast<SDL_Event*>(&event)), 1); }

  std::unique_ptr<platform::Display> display;
  std::unique_ptr<platform::Keys> keys;  // the window's own, reading its events
  // Not owned here: it goes away with the display's restore(), so it mustn't be used after that
  // call.
  SDL_Window* window = nullptr;
};

TEST_F(WindowDisplayTest, OpensNamedAfterTheProgramAtThreeTimesTheScreen) {
  EXPECT_STREQ(display->name(), "window");
  EXPECT_NE(keys, nullptr);
  // The C library's name for the running binary, so the test holds however the binary is called.
  EXPECT_STREQ(SDL_GetWindowTitle(window), program_invocation_short_name);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 600);
}

// The order in the title is fixed and doesn't follow the calls: the status is set last but stands
// before the keys. A part not yet set leaves no empty separator behind.
TEST_F(WindowDisplayTest, TitleNamesTheLineAndTheKeys) {
  display->setKeys("ALT-S setup, ALT-X quit");
  EXPECT_EQ(std::string(SDL_GetWindowTitle(window)),
            std::string(program_invocation_short_name) + " - ALT-S setup, ALT-X quit");
  display->setStatus("COM1 /dev/ttyUSB0 9600 8N2");
  EXPECT_EQ(std::string(SDL_GetWindowTitle(window)),
            std::string(program_invocation_short_name) +
                " - COM1 /dev/ttyUSB0 9600 8N2 - ALT-S setup, ALT-X quit");
}

// With no terminal on standard error (started from a desktop menu), a console line is
// shown in the title in place of the status for a while, then the status again; with a
// terminal there, it goes only to the terminal.
TEST_F(WindowDisplayTest, ConsoleLinesShowInTheTitleWhenNoTerminalHasThem) {
  static_cast<platform::WindowDisplay&>(*display).setNoticeTime(std::chrono::milliseconds(100));
  display->setKeys("ALT-X quit");
  display->setStatus("COM1 /dev/ttyUSB0 not open");
  const std::string name = program_invocation_short_name;
  auto title = [&] { return std::string(SDL_GetWindowTitle(this->window)); };
  std::vector<BYTE> frame(65536, 0);
  for (bool terminal : {false, true}) {
    int saved = ::dup(STDERR_FILENO);
    int other = ::open(terminal ? "/dev/ptmx" : "/dev/null", O_RDWR | O_NOCTTY);
    if (terminal && other >= 0 && (::grantpt(other) != 0 || ::unlockpt(other) != 0)) other = -1;
    int where = terminal && other >= 0 ? ::open(::ptsname(other), O_RDWR | O_NOCTTY) : other;
    ASSERT_GE(where, 0);
    ::dup2(where, STDERR_FILENO);
    display->consoleLine("COM1: /dev/ttyUSB0 is gone (I/O error); waiting for it");
    std::string shown = title();
    ::dup2(saved, STDERR_FILENO);
    for (int fd : {saved, where, other}) ::close(fd);
    if (terminal) {
      EXPECT_EQ(shown, name + " - COM1 /dev/ttyUSB0 not open - ALT-X quit");
      continue;
    }
    EXPECT_EQ(shown,
              name + " - COM1: /dev/ttyUSB0 is gone (I/O error); waiting for it - ALT-X quit");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (title() != name + " - COM1 /dev/ttyUSB0 not open - ALT-X quit" &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      display->present(frame.data(), MODEGRAPHICS);
    }
    EXPECT_EQ(title(), name + " - COM1 /dev/ttyUSB0 not open - ALT-X quit") << "the status back";
  }
}

// At factor 3 the frame's pixel (x, y) covers window columns 3x to 3x + 2 and rows 3y to 3y + 2.
// So (0, 0) ends at 2 and 3 is already its neighbour; (319, 199) starts at (957, 597), which makes
// 956 part of column 318; and (481, 301) is the middle of (160, 100).
TEST_F(WindowDisplayTest, ShowsTheFrameScaledInVgaColours) {
  std::vector<BYTE> frame(65536, 0);
  frame[0] = 15;               // (0, 0) white
  frame[199 * 320 + 319] = 7;  // (319, 199) grey
  frame[100 * 320 + 160] = 1;  // (160, 100) blue
  display->modeChanged(MODEGRAPHICS);
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(pixelAt(0, 0), 0xFFFFFFu);
  EXPECT_EQ(pixelAt(2, 2), 0xFFFFFFu);
  EXPECT_EQ(pixelAt(3, 3), 0x000000u);
  EXPECT_EQ(pixelAt(959, 599), 0xAAAAAAu);
  EXPECT_EQ(pixelAt(957, 597), 0xAAAAAAu);
  EXPECT_EQ(pixelAt(956, 599), 0x000000u);
  EXPECT_EQ(pixelAt(481, 301), platform::kVgaPalette[1]);

  // A change shows on the next frame; text mode shows black.
  frame[0] = 0;
  // Without this pause the second present could fall within the first one's frame interval and be
  // held back.
  nextFrame();
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(pixelAt(1, 1), 0x000000u);
  // The frame still has grey at (319, 199), so black in that corner can come only from the mode,
  // not from the frame's contents.
  display->modeChanged(MODETEXT);
  nextFrame();
  display->present(frame.data(), MODETEXT);
  EXPECT_EQ(pixelAt(959, 599), 0x000000u);
}

TEST_F(WindowDisplayTest, KeepsProportionsWhenResized) {
  std::vector<BYTE> frame(65536, 15);
  // Resized before the first present, so no frame interval has to pass before the picture is drawn
  // at the new size.
  SDL_SetWindowSize(window, 1000, 700);
  display->modeChanged(MODEGRAPHICS);
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(pixelAt(19, 350), 0x000000u);  // the bar left of the picture
  EXPECT_EQ(pixelAt(20, 350), 0xFFFFFFu);
  EXPECT_EQ(pixelAt(500, 49), 0x000000u);  // above it
  EXPECT_EQ(pixelAt(500, 50), 0xFFFFFFu);
  // The picture starts at (20, 50), so its last pixel is (20 + 960 - 1, 50 + 600 - 1) = (979,
  // 649), and the next column is bar again.
  EXPECT_EQ(pixelAt(979, 649), 0xFFFFFFu);
  EXPECT_EQ(pixelAt(980, 649), 0x000000u);
}

TEST_F(WindowDisplayTest, EventsBecomeKeysScreenshotAndClose) {
  KeyboardBuffer buffer;
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = 'x';
  e.key.keysym.mod = KMOD_LALT;
  push(e);
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  std::strcpy(t.text.text, "x");
  push(t);
  // Reuses the event just pushed; the queue has its own copy with "x". This text follows no key
  // press of its own, so it must arrive as a plain character.
  std::strcpy(t.text.text, "b");
  push(t);
  SDL_Event f12{};
  f12.type = SDL_KEYDOWN;
  f12.key.keysym.sym = SDLK_F12;
  push(f12);

  platform::Keys::Events events = keys->service(buffer);
  // One batch gives ALT-X as 0, 45 with its "x" dropped, then 'b'. F12 shows up in the count below
  // and leaves nothing in the buffer.
  EXPECT_EQ(readAll(buffer), (std::vector<int>{0, 45, 'b'}));
  EXPECT_EQ(events.screenshots, 1);
  EXPECT_FALSE(events.ended);

  // Sent in a second batch, so that the check above shows ended staying false while there are just
  // keys.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  platform::Keys::Events closing = keys->service(buffer);
  EXPECT_TRUE(closing.ended);
}

TEST_F(WindowDisplayTest, AnEventWaitingBeforeThePumpIsKept) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_RETURN;
  push(e);
  keys->wait(1000);  // takes the event off SDL's queue
  KeyboardBuffer buffer;
  // The queue no longer has the Enter key, so service() must hand over the event that wait() took;
  // otherwise the key press would be lost.
  keys->service(buffer);
  EXPECT_EQ(readAll(buffer), (std::vector<int>{13}));
}

TEST_F(WindowDisplayTest, WakeFromAnotherThreadEndsTheWait) {
  // Not a speed check: a wake that got lost would leave the wait to its full minute.
  auto start = std::chrono::steady_clock::now();
  // The short sleep makes it likely that the main thread is already inside wait() when the wake
  // comes.
  std::thread waker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    keys->wake();
  });
  keys->wait(60000);
  // A std::thread that is still joinable when destroyed ends the whole program, so this comes
  // before the check.
  waker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(WindowDisplayTest, AnIdleWaitEndsWhenAHeldBackPictureIsDue) {
  // The cast is unchecked and relies on the window console having made a WindowDisplay.
  auto& shown = static_cast<platform::WindowDisplay&>(*display);
  KeyboardBuffer buffer;
  // Events left over from opening the window could end the wait below early, and it would then
  // pass for the wrong reason.
  keys->service(buffer);  // the window's own events off the queue
  std::vector<BYTE> frame(65536, 15);
  display->modeChanged(MODEGRAPHICS);
  display->present(frame.data(), MODEGRAPHICS);
  // -1 means that no picture is waiting; 0 or more is the time in milliseconds until a held-back
  // one may be drawn.
  EXPECT_EQ(shown.msUntilFrameDue(), -1);
  frame[0] = 0;
  display->present(frame.data(), MODEGRAPHICS);  // too soon after the last picture
  int due = shown.msUntilFrameDue();
  // On a loaded machine the second picture may come a whole frame later and be shown.
  if (due < 0 && pixelAt(1, 1) == 0x000000u) GTEST_SKIP() << "no picture was held back";
  // The window still shows the first, white picture although the frame is already black at this
  // point.
  EXPECT_EQ(pixelAt(1, 1), 0xFFFFFFu);
  EXPECT_GE(due, 0);
  EXPECT_LE(due, 50);
  // Not a speed check: a wait that ignored the picture would last its full minute.
  auto start = std::chrono::steady_clock::now();
  // The minute has to shrink to the time the picture is due: with 30 ms to go, about 30 ms rather
  // than 60000.
  keys->wait(platform::idleWaitMs(60000, *display));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The wait itself isn't expected to draw. It is this call, with an unchanged frame, that brings
  // the held-back picture out and clears the due time.
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(pixelAt(1, 1), 0x000000u);
  EXPECT_EQ(shown.msUntilFrameDue(), -1);
}

TEST_F(WindowDisplayTest, RestoreClosesTheWindowAndCanBeRepeated) {
  display->restore();
  display->restore();
  // SDL's video part is shut down by now, so each call below must cope without a window. TearDown
  // then adds a third restore().
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  std::vector<BYTE> frame(65536, 15);
  display->present(frame.data(), MODEGRAPHICS);
  KeyboardBuffer buffer;
  keys->service(buffer);
  keys->wait(0);
  keys->wake();
  EXPECT_FALSE(buffer.ready());
}

TEST_F(WindowDisplayTest, F11AndAltEnterToggleFullscreenKeepingWholeFactorScaling) {
  std::vector<BYTE> frame(65536, 15);
  display->modeChanged(MODEGRAPHICS);
  display->present(frame.data(), MODEGRAPHICS);
  KeyboardBuffer buffer;
  // Each key is sent twice, once to enter fullscreen and once to leave it, so the second key
  // starts from a normal window again.
  for (SDL_Event toggle : {keyDown(SDLK_F11), keyDown(SDLK_RETURN, KMOD_LALT)}) {
    deliver({toggle}, buffer);
    // This SDL constant has the plain fullscreen bit and one more, so the test is true if either
    // is set, and the check after leaving demands that both are clear.
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    nextFrame();
    display->present(frame.data(), MODEGRAPHICS);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // The screen's size is asked for, not assumed. On 1024x768, for example, the factor would be 3
    // and the picture 960x600 at (32, 84).
    PictureRect r = platform::fitPicture(w, h);
    EXPECT_EQ(r.w % 320, 0) << "a whole factor";
    EXPECT_EQ(r.w / 320, r.h / 200);
    // If the picture filled the screen, both bar checks below would be skipped without notice, so
    // at least one bar is required.
    EXPECT_TRUE(r.x > 0 || r.y > 0) << "the dummy screen is not the picture's shape";
    if (r.x > 0) {
      EXPECT_EQ(pixelAt(r.x - 1, r.y + 1), 0x000000u) << "the bar beside it";
    }
    if (r.y > 0) {
      EXPECT_EQ(pixelAt(r.x + 1, r.y - 1), 0x000000u) << "the bar above it";
    }
    EXPECT_EQ(pixelAt(r.x, r.y), 0xFFFFFFu);
    EXPECT_EQ(pixelAt(r.x + r.w - 1, r.y + r.h - 1), 0xFFFFFFu);

    deliver({toggle}, buffer);
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    nextFrame();
  }
  EXPECT_FALSE(buffer.ready()) << "neither key reaches the programs";
}

// Cell rows told apart by the printout's three colours: four bands of 80 pixels across,
// each band one base-3 digit of the row's number.
constexpr BYTE kInks[3] = {0, 7, 15};
void paintRow(std::vector<BYTE>& frame, int cellRow, int id) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 320; ++x) {
      int digit = id;
      for (int band = x / 80; band > 0; --band) digit /= 3;
      frame[static_cast<std::size_t>(cellRow * 2560 + y * 320 + x)] = kInks[digit % 3];
    }
  }
}

TEST_F(WindowDisplayTest, TheWheelScrollsBackThroughRowsThatLeftTheTopAndAKeyGoesLive) {
  // Thirty cell rows, numbered 1 to 30, scroll through the screen as the cell screen
  // moves them: the row leaving is told first, then the picture moves up.
  std::vector<BYTE> frame(65536, 0);
  for (int row = 0; row < 24; ++row) paintRow(frame, row, row + 1);
  for (int n = 24; n < 30; ++n) {
    display->videoScrolling(frame.data(), 2560);
    std::memmove(frame.data(), frame.data() + 2560, 61440);
    paintRow(frame, 23, n + 1);
  }
  // The screen holds rows 7..30; rows 1..6 went off the top.
  display->modeChanged(MODEGRAPHICS);
  display->present(frame.data(), MODEGRAPHICS);
  // The number of the row shown at a cell row of the window, from its bands.
  auto rowAt = [&](int cellRow) {
    int id = 0;
    for (int band = 3; band >= 0; --band) {
      Uint32 colour = pixelAt(band * 240 + 120, cellRow * 24 + 12);
      int digit = colour == 0x000000u ? 0 : colour == 0xAAAAAAu ? 1 : colour == 0xFFFFFFu ? 2 : -99;
      id = id * 3 + digit;
    }
    return id;
  };
  EXPECT_EQ(rowAt(0), 7);

  KeyboardBuffer buffer;
  deliver({wheel(1)}, buffer);  // three rows back: rows 4, 5, 6 above row 7
  nextFrame();
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(rowAt(0), 4);
  EXPECT_EQ(rowAt(2), 6);
  EXPECT_EQ(rowAt(3), 7);
  EXPECT_EQ(pixelAt(480, 599), 0xFFB000u) << "the marker: not the live screen";

  // A byte arriving while the user looks back is still handled; the view stays put.
  display->videoScrolling(frame.data(), 2560);
  std::memmove(frame.data(), frame.data() + 2560, 61440);
  paintRow(frame, 23, 31);
  nextFrame();
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(rowAt(0), 4);

  deliver({wheel(5)}, buffer);  // as far back as there is: row 1 at the top
  nextFrame();
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(rowAt(0), 1);
  EXPECT_EQ(rowAt(7), 8);

  deliver({wheel(-1)}, buffer);  // forward again
  nextFrame();
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(rowAt(0), 4);

  deliver({keyDown('a')}, buffer);  // any key: live
  nextFrame();
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(rowAt(0), 8);
  EXPECT_EQ(rowAt(23), 31);
  EXPECT_NE(pixelAt(480, 599), 0xFFB000u);

  deliver({wheel(1), wheel(-2)}, buffer);  // reaching the bottom is live too
  nextFrame();
  display->present(frame.data(), MODEGRAPHICS);
  EXPECT_EQ(rowAt(0), 8);
}

TEST(ScrollBack, KeepsTheLatestRowsInARingInThePrintoutsColours) {
  platform::ScrollBack history(3);
  std::vector<BYTE> row(2560);
  // What each colour comes back as: the printout's own three as they are, a dim one as
  // grey, a bright one as white.
  struct Kept {
    BYTE in, out;
  };
  const Kept kept[] = {{0, 0}, {7, 7}, {15, 15}, {1, 7}, {8, 7}, {9, 15}, {200, 15}};
  for (int n = 1; n <= 5; ++n) {
    std::vector<BYTE> frame(65536, 0);
    paintRow(frame, 0, n);
    std::copy_n(frame.begin(), 2560, row.begin());
    for (std::size_t k = 0; k < std::size(kept); ++k) row[7 * 320 + k] = kept[k].in;
    history.push(row.data());
  }
  EXPECT_EQ(history.rows(), 3);
  BYTE out[320];
  for (int back = 1; back <= 3; ++back) {
    std::vector<BYTE> frame(65536, 0);
    paintRow(frame, 0, 6 - back);
    for (int y = 0; y < 7; ++y) {
      history.pixelRow(back, y, out);
      EXPECT_TRUE(std::equal(out, out + 320, frame.begin() + y * 320)) << back << ", " << y;
    }
    history.pixelRow(back, 7, out);
    for (std::size_t k = 0; k < std::size(kept); ++k)
      EXPECT_EQ(out[k], kept[k].out) << int(kept[k].in);
    EXPECT_TRUE(std::equal(out + 8, out + 320, frame.begin() + 7 * 320 + 8));
  }
}

}  // namespace
