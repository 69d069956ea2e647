// zorppaper's options: what the command line asks for, as one value the reader returns.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace zorppaper {

// The outputs, in the order they are started: the printer first, as it takes its file at
// the start and its last bytes go out before the pictures are written.
enum class OutputKind { Printer, Png, Pdf, Text };
constexpr std::size_t kOutputKinds = 4;
constexpr std::array<OutputKind, kOutputKinds> kEveryOutput = {OutputKind::Printer, OutputKind::Png,
                                                               OutputKind::Pdf, OutputKind::Text};
// The option that names the output: "--png".
const char* optionOf(OutputKind kind);

constexpr unsigned kMaxScale = 16;

struct PictureOptions {
  unsigned scale = 2;          // --scale: pixels of the PNG per screen pixel
  bool screenColours = false;  // --screen-colours: grey and white on black
  // --split: the most pixel rows a picture holds before the next part; 0 for one picture.
  unsigned long splitRows = 0;
};

struct PageOptions {
  double width = 0;  // the PDF's paper, in points
  double height = 0;
  std::string title;  // --title, else the log's file name
};

struct PrinterOptions {
  bool text24 = false;  // --form: 24-pin text, 24-pin graphics
  bool graphics24 = false;
};

struct Options {
  std::string log;
  // Each output's name as given ("-" for standard output), or none.
  std::array<std::optional<std::string>, kOutputKinds> outputs;
  PictureOptions picture;
  PageOptions page;
  PrinterOptions printer;
  bool noGraphics = false;  // --no-graphics: graphics rows in the text are their text only
  bool roll = false;        // --roll: the printer's own paper for the row outputs
  bool force = false;       // --force: replace a file of another kind
  bool progress = false;    // standard error is a terminal: a progress bar

  const std::optional<std::string>& output(OutputKind kind) const {
    return outputs[static_cast<std::size_t>(kind)];
  }
  bool wants(OutputKind kind) const { return output(kind).has_value(); }
};

// The default --split: see the man page for why.
constexpr unsigned long kDefaultSplitRows = 16000;

// The command line read: the options to run with, or the exit code, with the help, the
// version or a usage error already written.
struct CommandLine {
  std::optional<Options> options;
  int exitCode = 0;
};
constexpr int kUsageExit = 64;  // a command line not understood
constexpr int kErrorExit = 1;   // an error found while working
CommandLine readCommandLine(int argc, char** argv);

}  // namespace zorppaper
