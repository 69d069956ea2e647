// The log viewer's global state and procedures.
//
// ZORPLOG replays a log on the cell screen, page by page, and can print it on an ESC/P
// printer at the same time. The log decoder and the printer output are shared (common/);
// every character goes through the shared OUTSTRING, and the viewer's additions (line
// counting, page stops, printing) are its OUTCHAR steps.
#pragma once
#include "common/cellscreen.h"
#include "common/chars.h"
#include "common/logdecoder.h"
#include "common/printer.h"
#include "common/pstring.h"
#include "platform/dos.h"

namespace zorplog {

// What both programs share.
using namespace common;

extern bool DONE;   // ALT-X at a page stop
extern WORD LINES;  // line advances since the last page stop
extern PSTRING<255> PRINTDEVICE;
extern PSTRING<255> PARAM;

constexpr WORD PAGELINES = 23;

// Exit codes of the failures the viewer finds itself before the replay (the values of
// sysexits.h), so that a script never takes a failure for a printed log.
constexpr WORD EXITUSAGE = 64;  // an invalid parameter or a wrong parameter count
constexpr WORD EXITNOLOG = 66;  // the log can't be opened
// FONT.DAT found nowhere: EXITNOFONT (common/cellscreen.h), 72.
constexpr WORD EXITNOPRINTER = 73;  // the printer device can't be opened

// The whole program: command line, start-up, replay, end and shutdown.
void ZORPLOGMAIN();

// The viewer's steps in each drawn character: line counting, printing, page stops.
extern const OUTCHARSTEPS VIEWERSTEPS;
void PAGESTOP();

}  // namespace zorplog
