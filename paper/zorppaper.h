// zorppaper: the whole printout of a log at once, as a PNG picture, PDF pages, a UTF-8
// transcript and printer bytes.
//
// A source turns the log into rows of the paper: the screen's replay (replay.h), or with
// --roll the printer's own paper (roll.h). One loop hands each row to every output's sink
// (png.h, pdf.h, text.h; printer.h takes the replay's characters instead), each writing
// an output file of its own (outputfile.h) that is put in place only once all are done.
#pragma once
#include <string_view>

#include "paper/options.h"
#include "paper/progress.h"
#include "platform/machine.h"

namespace zorppaper {

// The whole program, once the command line is read, on the installed machine: the
// font, the log, the outputs, one pass of the log feeding every sink, then each output
// completed and put in place. An error is one console line naming the file, and exit 1.
// DRAW: how the progress is shown (none: the terminal's bar where options.progress).
void run(const Options& options, Progress::Draw draw = nullptr);

// The machine stops: what is half written is removed, a failed file call is named. The
// exit code: kErrorExit for a failed file call, else CODE.
int stopped(int code, platform::StopKind kind);

// One line on the machine's console, "zorppaper: " before it.
void say(std::string_view line);

}  // namespace zorppaper
