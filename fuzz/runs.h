// One run of a program on the simulated machine for an arbitrary input, and the checks
// made on what it did. The fuzz targets and the regression tests share them.
//
// Both expect the current directory to hold FONT.DAT (see prepareScratch); each run
// writes its own files there. A check returns "" when the run behaved, else what went
// wrong.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorpfuzz {

// Makes a fresh scratch directory with a copy of `font` and enters it.
bool prepareScratch(const std::string& font);

// For a fuzz target that has entered its scratch directory: the command line with its
// corpus directories and files made absolute, and crash files going to the directory
// it was started in unless -artifact_prefix says otherwise.
void keepPathsOutside(int* argc, char*** argv);

// A fuzz target's start: the paths kept outside, then the scratch directory made with
// ZORP_FONT_DAT (or the built FONT.DAT). Aborts when it can't be made.
void initializeTarget(int* argc, char*** argv, const char* builtFont);

// The emulator receives data[1..] on its port, then ALT-X is typed.
// data[0] chooses the line: bit 0 the port (COM1 or COM2), bits 1-2 the flow control
// (none, RTS/CTS, XON/XOFF; 3 is none), bit 3 bursts: the bytes then arrive 6000 at a
// time, more than the ring holds, instead of in pieces the program keeps up with.
// Checks: the run ends with ALT-X (exit 0); with flow control the sender is halted once
// for each burst that fills the ring past the threshold and resumed once after it, and
// never signalled otherwise; every byte the ring kept (without bursts: every byte)
// reaches the log.
std::string checkEmulatorRun(const std::uint8_t* data, std::size_t size);

// The viewer replays data[1..] as a log; a key answers every page stop and the end.
// data[0] chooses: bits 0-2 the printer (none, /P, /P /24, /P /24T, /P /24G, /P /24x,
// then /P again), bits 3-4 the key (space, Enter, F1, ALT-X).
// Checks: the run ends normally (exit 0), and the printer stream is well formed: only
// bit images whose columns come in identical pairs, line ends and line feeds.
std::string checkViewerRun(const std::uint8_t* data, std::size_t size);

// zorppaper replays data[1..] as a log. data[0] chooses: bits 0-3 the outputs (PNG, PDF,
// text, printer; none set: all four), bits 4-5 the printer form (9, 24, 24T, 24G), or
// without the printer bit 4 --roll, bit 6 screen colours at scale 1 (else ink at scale
// 2), bit 7 --no-graphics.
// Checks: the run ends normally (exit 0); the PNG reads, 318 pixels a screen pixel wide
// (168 a dot with --roll) and whole cell rows high; the PDF is whole; the transcript is UTF-8 lines
// no wider than the paper and trimmed; the printer stream is well formed (as for the viewer).
std::string checkPaperRun(const std::uint8_t* data, std::size_t size);

// The command-line parsers on data[1..] split at NUL bytes into words. data[0] % 3
// chooses: 0 zorppaper's options, 1 the line form of the first word, 2 zorp's command
// line. Checks: each ends with a usage error, the help, or a reading that holds (an
// output and a log, a scale in range; a line form that keeps its text and has a port).
std::string checkCommandLineRun(const std::uint8_t* data, std::size_t size);

// The printer stream holds bit images, line ends and line feeds only, each dot column
// printed twice: "" when it does, else what is wrong.
std::string checkPrinterStream(const std::vector<unsigned char>& out);

// A run and its checks, by the name of its fuzz target's corpus and regression folders.
struct Target {
  const char* name;
  std::string (*check)(const std::uint8_t* data, std::size_t size);
};
inline constexpr Target kTargets[] = {{"emulator", checkEmulatorRun},
                                      {"viewer", checkViewerRun},
                                      {"paper", checkPaperRun},
                                      {"commandline", checkCommandLineRun}};

// The target of that name; aborts for any other.
const Target& targetNamed(std::string_view name);

}  // namespace zorpfuzz
