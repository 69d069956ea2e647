// The screen's replay: the log through the cell screen as the viewer replays it, with no
// page stops and nothing shown. Each cell row is taken as it is about to scroll off the
// top, and at the end of the log the rows still on the screen follow: that sequence of
// rows is the paper, 318 pixels wide. While common's printer is on, the replay also
// prints, as the viewer does.
#pragma once
#include <functional>

#include "paper/paperrow.h"

namespace zorppaper {

// The log, opened as common's LOGFILE and reset (closed here), replayed: every row of
// the paper to ROW (none: only the printer's part), PROGRESS now and then with the log bytes read.
// GLYPHS: the rows' glyphs are read for a text output (else left out, as they cost time).
void replayScreen(const std::function<void(const PaperRow&)>* row, bool glyphs,
                  const std::function<void(unsigned long long)>& progress);

}  // namespace zorppaper
