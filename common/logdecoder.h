// Reading a log back: characters as from a DOS text file, backslash codes turned back
// into byte values, graphics blocks drawn on the cell screen and, while PRINTING, sent
// to the printer. The viewer replays a log through these procedures.
#pragma once
#include "common/translate.h"
#include "platform/dos.h"

namespace common {

extern DOSFILE LOGFILE;  // the log being read
extern CHAR CHCOM;       // the byte being handled; in a graphics block its count minus one
extern BYTE I;           // table index while decoding
extern LOGCODE XLAT;     // the backslash sequence being decoded

// Log reading. RESETLOG forgets the character read ahead; call it before reading a newly
// opened LOGFILE. READCHAR returns 26 at the end of the log, for ever; LOGEND tells
// whether the log is at its end (its physical end, or a byte 26 is next).
void RESETLOG();
CHAR READCHAR();
bool LOGEND();
// How many characters of the log have been read so far (for a progress report).
unsigned long long LOGTAKEN();
// Right after RESETLOG: the log's first characters, read ahead and kept for the reading
// that follows, at least WANT of them unless the log is shorter (for a check of what the
// log begins with, whatever kind of file it is read from). Their count; AT points at them.
WORD LOGSTART(const CHAR*& AT, WORD WANT);
// A backslash was read into CHCOM: read the rest of the code and decode it into CHCOM.
void DECODESEQUENCE();
// An escape was read: read, draw and print the graphics block that follows. Sets
// BYTES and GRAPHICLINE, and moves the cursor past the cells the block covers.
void GRAPHICSBLOCK();
// One step of a replay: the next character into CHCOM, a code decoded, then a graphics
// block read and drawn, or the byte drawn through OUTSTRING (and the OUTCHAR steps).
void REPLAYCHARACTER();
// A replay step that takes a run: a plain glyph and the glyphs that follow it in the
// log up to the one that wraps the cursor, drawn by one OUTSTRING (each with all its
// OUTCHAR steps); otherwise one step as REPLAYCHARACTER. The screen, the printer and the
// variables end as that many REPLAYCHARACTER steps leave them; only what a caller tests
// between its steps is tested after the run, which is exact when the OUTCHAR steps can
// stop the replay only at a line feed or a wrap.
void REPLAYRUN();

}  // namespace common
