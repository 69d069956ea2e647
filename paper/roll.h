// The printer's own paper (--roll): the bytes the printer received, rebuilt from the
// log, printed the way the printer itself prints them. A line is 168 dots wide and 8
// high: characters of 7 dots (14 in expanded print), graphics columns, and the print
// modes the escape codes 248 to 255 set.
#pragma once
#include "platform/types.h"

namespace zorppaper {

constexpr WORD ROLLDOTS = 168;     // dots across a printed line
constexpr BYTE ROLLMAXCHARS = 24;  // characters a line holds at most (7 dots each)

// The line being printed: its dots in screen colour values (the text colour for a
// character's dots and its underline, the graphics colour for graphics columns, the
// background elsewhere), the characters on it and whether graphics columns are.
extern BYTE ROLLPIXELS[8][ROLLDOTS];
extern BYTE ROLLCODES[ROLLMAXCHARS];
extern BYTE ROLLCHARS;
extern bool ROLLGRAPHICS;
extern WORD ROLLX;  // the next dot column
extern bool ROLLEXPANDED;
extern bool ROLLUNDERLINE;

// The printer, fed one received byte at a time. ROLLSTART forgets everything printed
// and sets the procedure that gets each finished line (ROLLPIXELS and the rest hold it
// while it runs); ROLLFINISH prints what is left of the last line, and a blank line
// when nothing was printed at all.
void ROLLSTART(void (*LINEDONE)());
void ROLLBYTE(BYTE B);
void ROLLFINISH();

// The whole log through the printer: the received bytes rebuilt from it (each text code
// its byte, a graphics block ESC, its count and its data bytes, as many as the log
// holds), each printed line to LINEDONE, PROGRESS now and then with the log bytes read
// so far. The log (common's LOGFILE) is opened before and closed here.
void ROLLLOG(void (*LINEDONE)(), void (*PROGRESS)(unsigned long long BYTES));

// --roll: the row sinks are handed the printer's lines, not the screen's rows.
extern bool ROLL;
// The source of the rows for --roll, in place of the screen's replay: each printed line
// to PAPERROW as 8 pixel rows of SCREENWIDTH bytes, its 168 dots at the left. A printer
// output (--print) keeps the screen's form: the log is then replayed once more for it.
void ROLLPAPER(void (*PAPERROW)(const BYTE* ROW), void (*PROGRESS)(unsigned long long BYTES));
// The text sink for --roll: the line's characters, or with graphics on it two lines of
// Braille over its 168 dots (with --no-graphics its characters only).
void ROLLTEXTROW(const BYTE* ROW);

}  // namespace zorppaper
