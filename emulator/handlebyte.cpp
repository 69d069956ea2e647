// Received bytes: the log form written first, then the byte drawn; an escape starts a
// bit-image graphics block that is read, logged and drawn whole.
#include <cstring>

#include "common/cellscreen.h"
#include "emulator/zorp.h"
#include "platform/bios.h"

namespace zorp {

namespace {

// The next byte of a graphics block. A block is never given up, but while nothing
// arrives ALT-X still ends the program: DONE is set and false returned, and the log
// keeps the partial block (as it does for a block the ring ends in after ALT-X). Ordinary keys go
// out of the port as in the main loop; an extended key, and every key after it, is held for the
// main loop after the block.
bool READBLOCKBYTE(CHAR& C) {
  while (!COMRECEIVED(TTYPORT)) {
    if (DONE) return false;  // the last bytes logged after ALT-X: nothing more is waited for
    // A full hold leaves further keys in the keyboard buffer, in their order, and the
    // block's bytes are simply waited for.
    if (HELDCOUNT + 2 > HELDKEYSIZE) break;
    if (!KEYPRESSED()) continue;
    CHAR KEY = READKEY();
    if (KEY == 0) {
      CHAR SCAN = READKEY();
      if (SCAN == SCANALTX) {
        DONE = true;
        return false;
      }
      HOLDKEY(0);
      HOLDKEY(SCAN);
    } else if (HELDCOUNT > 0) {
      HOLDKEY(KEY);
    } else {
      WRITECOM(TTYPORT, KEY);
    }
  }
  C = READCOM(TTYPORT);
  return true;
}

void WRITEHEX(PSTRING<8>& S, CHAR C) {
  S.APPEND(HEXCHARS[C / 16]);
  S.APPEND(HEXCHARS[C % 16]);
}

void HANDLEBLOCK() {
  if (!READBLOCKBYTE(CHCOM)) return;
  PSTRING<8> TEXT = GFXHEADER;
  WRITEHEX(TEXT, CHCOM);
  LOGTEXT(TEXT);

  int COUNT = CHCOM == 0 ? 256 : CHCOM;
  WORD X = static_cast<WORD>((WHEREX - 1) * 6);
  WORD Y = static_cast<WORD>((WHEREY - 1) * 8);
  for (int INDEX = 0; INDEX < COUNT; ++INDEX) {
    I = static_cast<BYTE>(INDEX);
    if (!READBLOCKBYTE(CH)) return;
    TEXT = PSTRING<8>();
    WRITEHEX(TEXT, CH);
    LOGTEXT(TEXT);
    for (BIT = 0; BIT < 8; ++BIT) {
      if (CH & (1 << BIT)) {
        PUTPIXEL(static_cast<WORD>(X + I), static_cast<WORD>(Y + BIT), GRAPHICSCOLOUR);
      }
    }
  }
  WHEREX = static_cast<WORD>(WHEREX + CHCOM / 6 + 1);
}

}  // namespace

void HANDLEBYTE() {
  if (CHCOM == 10 || CHCOM == 13 || CHCOM == LOGESCAPE) {
    TRANSLATE = LOGCODE();
    TRANSLATE.APPEND(static_cast<char>(CHCOM));
  } else {
    TRANSLATE = TRANSLATETABLE[CHCOM];
  }
  LOGTEXT(TRANSLATE);
  if (CHCOM != LOGESCAPE) {
    char C = static_cast<char>(CHCOM);
    OUTSTRING(std::string_view(&C, 1));
    return;
  }
  HANDLEBLOCK();
}

void HANDLERECEIVED() {
  WORD COUNT = 0;
  WORD LOGLENGTH = 0;
  bool BLOCK = false;
  while (COUNT < RUNSIZE && COMRECEIVED(TTYPORT)) {
    CHCOM = READCOM(TTYPORT);
    if (CHCOM == LOGESCAPE) {
      BLOCK = true;
      break;
    }
    RUNTEXT[COUNT++] = static_cast<char>(CHCOM);
    if (CHCOM == 10 || CHCOM == 13) {
      RUNLOG[LOGLENGTH++] = static_cast<char>(CHCOM);
    } else {
      // Each entry is copied whole (RUNLOG has room past the end) and counted by its length.
      const LOGCODE& FORM = TRANSLATETABLE[CHCOM];
      std::memcpy(RUNLOG + LOGLENGTH, FORM.DATA, sizeof FORM.DATA);
      LOGLENGTH = static_cast<WORD>(LOGLENGTH + FORM.LEN);
    }
  }
  if (COUNT > 0) {
    LOGTEXT(std::string_view(RUNLOG, LOGLENGTH));
    OUTSTRING(std::string_view(RUNTEXT, COUNT));
  }
  if (BLOCK) HANDLEBYTE();
}

void HANDLEWAITING() {
  // Only what was there when the setup screen returned: a sender that keeps sending
  // does not hold the new settings back. A block begun among them is read whole.
  INTEGER WAITING = static_cast<INTEGER>(
      (COMBUFFERHEAD[TTYPORT] - COMBUFFERTAIL[TTYPORT] + COMBUFFERSIZE) % COMBUFFERSIZE);
  for (INTEGER K = 0; K < WAITING && !DONE && COMRECEIVED(TTYPORT); ++K) {
    CHCOM = READCOM(TTYPORT);
    HANDLEBYTE();
  }
}

}  // namespace zorp
