/*
 * Turns each key press into at most one BIOS code, either at once from the key event or later from
 * the text that follows it. keyDown() tries function and cursor keys, then the fixed control
 * codes, then ALT and Ctrl combinations; a plain character is left to textInput(), which maps it
 * through biosCharacter(). Two pieces of state link the events: dropText_ swallows the text of a
 * key already handled, and pendingAltScan_ holds a right Alt combination until text, another key
 * or endOfEvents() settles it.
 */
#include "platform/host/window/sdlkeys.h"

#include <cctype>
#include <vector>

#include "platform/host/keys/keydecoder.h"
#include "platform/scancodes.h"

namespace platform {

namespace {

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
    // The mask keeps the lead byte's payload bits: C3 A9 gives 3, then 3 << 6 | 29h = E9h.
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    bool ok = true;
    for (int i = 0; i < more; ++i) {
      // The byte that breaks a sequence is not consumed, so it is read next as a lead byte; the
      // closing zero fails this test too, which keeps the loop inside the string.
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

// F1..F10 alone, with Shift, with Ctrl and with ALT, as the BIOS numbers them; F11.
BYTE functionKeyScan(SDL_Keycode sym, Uint16 mod) {
  if (sym == SDLK_F11) return SCANF11;
  if (sym < SDLK_F1 || sym > SDLK_F10) return 0;
  int n = static_cast<int>(sym - SDLK_F1);
  // ALT wins over Ctrl, and Ctrl over Shift, when several are held; F3 has n = 2 and so takes the
  // third code of the chosen run.
  if (mod & KMOD_ALT) return static_cast<BYTE>(SCANALTF1 + n);
  if (mod & KMOD_CTRL) return static_cast<BYTE>(SCANCTRLF1 + n);
  if (mod & KMOD_SHIFT) return static_cast<BYTE>(SCANSHIFTF1 + n);
  return static_cast<BYTE>(SCANF1 + n);
}

// The cursor block, and the keypad when Num Lock is off (with it on, the keypad's
// digits come as text).
BYTE cursorScan(SDL_Keycode sym, Uint16 mod) {
  switch (sym) {
    case SDLK_HOME:
      return SCANHOME;
    case SDLK_UP:
      return SCANUP;
    case SDLK_PAGEUP:
      return SCANPGUP;
    case SDLK_LEFT:
      return SCANLEFT;
    case SDLK_RIGHT:
      return SCANRIGHT;
    case SDLK_END:
      return SCANEND;
    case SDLK_DOWN:
      return SCANDOWN;
    case SDLK_PAGEDOWN:
      return SCANPGDN;
    case SDLK_INSERT:
      return SCANINS;
    case SDLK_DELETE:
      return SCANDEL;
    default:
      break;
  }
  // Num Lock matters only to the keypad, so the cursor block is answered before this test.
  if (mod & KMOD_NUM) return 0;
  switch (sym) {
    case SDLK_KP_7:
      return SCANHOME;
    case SDLK_KP_8:
      return SCANUP;
    case SDLK_KP_9:
      return SCANPGUP;
    case SDLK_KP_4:
      return SCANLEFT;
    case SDLK_KP_6:
      return SCANRIGHT;
    case SDLK_KP_1:
      return SCANEND;
    case SDLK_KP_2:
      return SCANDOWN;
    case SDLK_KP_3:
      return SCANPGDN;
    case SDLK_KP_0:
      return SCANINS;
    case SDLK_KP_PERIOD:
      return SCANDEL;
    default:
      return 0;
  }
}

}  // namespace

// Printable ASCII maps to itself; the rest is searched in the table, so E9h at index 2 becomes
// 82h. Control characters and 127 give 0.
CHAR biosCharacter(char32_t c) {
  if (c >= 32 && c < 127) return static_cast<CHAR>(c);
  for (int i = 0; i < 128; ++i) {
    if (kCodePage437[i] == c) return static_cast<CHAR>(0x80 + i);
  }
  return 0;
}

void SdlKeyTranslator::deliverPendingAlt(KeyboardBuffer& out) {
  if (pendingAltScan_) out.pushExtended(pendingAltScan_);
  pendingAltScan_ = 0;
}

bool SdlKeyTranslator::keyDown(const SDL_Keysym& key, KeyboardBuffer& out) {
  // A new key means the waiting combination got no text: it goes out first, to keep the order
  // typed. A leftover dropText_ would swallow this key's text.
  deliverPendingAlt(out);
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
  // Settled before the ALT and Ctrl branch, so of the modifiers only Shift with Tab changes the
  // code.
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      out.push(13);
      return false;
    case SDLK_BACKSPACE:
      out.push(8);
      return false;
    case SDLK_TAB:
      if (mod & KMOD_SHIFT) {
        out.pushExtended(SCANSHIFTTAB);
      } else {
        out.push(9);
      }
      return false;
    case SDLK_ESCAPE:
      out.push(27);
      return false;
    default:
      break;
  }
  // A key with a character: alone or with Shift its text is the key; with ALT or Ctrl
  // the key event gives the code and the text (if any comes) is dropped.
  const CHAR base = sym > 0 && sym < 128 ? static_cast<CHAR>(sym) : 0;
  const bool leftAlt = mod & KMOD_LALT;
  const bool rightAlt = mod & KMOD_RALT;
  const bool ctrl = mod & KMOD_CTRL;
  // Left Alt wins over Ctrl; Ctrl with right Alt goes to the waiting branch instead. Ctrl+C gives
  // 99 - 97 + 1 = 3. The text is dropped even when the combination has no code.
  if (leftAlt || (ctrl && !rightAlt)) {
    dropText_ = true;
    if (leftAlt) {
      if (BYTE altScan = base ? altScanCode(base) : 0) out.pushExtended(altScan);
    } else if (base >= 'a' && base <= 'z') {
      out.push(static_cast<CHAR>(base - 'a' + 1));
    }
  } else if (rightAlt && base) {
    // A scan of 0 leaves nothing waiting, and the text is then taken as usual.
    pendingAltScan_ = altScanCode(base);
    pendingAltKey_ = sym;
  }
  return false;
}

void SdlKeyTranslator::textInput(const char* utf8, KeyboardBuffer& out) {
  if (dropText_) {
    dropText_ = false;
    return;
  }
  std::vector<char32_t> text = decodeUtf8(utf8);
  if (pendingAltScan_) {
    // Lower case lets a shifted letter match its key. Longer or non-ASCII text gives 0, which no
    // waiting key equals. Right Alt+Q with text "q" is ALT+Q; with text "@" the ALT code is
    // discarded and "@" is pushed.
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
    // Characters outside the code page are left out.
    if (CHAR code = biosCharacter(c)) out.push(code);
  }
}

// An empty queue means no text is coming, so a waiting combination goes out now rather than at the
// next key.
void SdlKeyTranslator::endOfEvents(KeyboardBuffer& out) { deliverPendingAlt(out); }

}  // namespace platform
