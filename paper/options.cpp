// zorppaper's command line: GNU-style options into an Options value.
#include "paper/options.h"

#include <getopt.h>
#include <paper.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "paper/filekinds.h"
#include "paper/outputfile.h"
#include "paper/png.h"
#include "platform/dos.h"
#include "platform/host/commandline.h"
#include "platform/machine.h"
#include "version.h"

namespace zorppaper {

const char* optionOf(OutputKind kind) {
  switch (kind) {
    case OutputKind::Printer:
      return "--print";
    case OutputKind::Png:
      return "--png";
    case OutputKind::Pdf:
      return "--pdf";
    case OutputKind::Text:
      return "--text";
  }
  return "";
}

namespace {

constexpr const char* kUsage =
    "Usage: zorppaper [OPTIONS] LOG\n"
    "Writes the whole printout in the log LOG (a ZORP.LOG) at once: as a picture of the\n"
    "paper, as PDF pages, as a UTF-8 transcript and as printer bytes. A FILE of - is\n"
    "standard output.\n"
    "\n"
    "Outputs (at least one):\n"
    "  --png FILE         the paper as a PNG picture; a tall one in parts FILE, FILE-2...\n"
    "  --pdf FILE         the paper as PDF pages\n"
    "  --text FILE        a UTF-8 transcript, one line per printed line; a line holding\n"
    "                     graphics becomes two lines of Braille dots\n"
    "  --print FILE       ESC/P printer bytes, as zorplog LOG /PFILE prints them; FILE\n"
    "                     may be a printer device such as /dev/usb/lp0\n"
    "\n"
    "Options:\n"
    "  --form 9|24|24T|24G  the printer form: 9-pin, 24-pin, 24-pin text only or\n"
    "                     24-pin graphics only (default 9)\n"
    "  --paper a4|letter  the PDF's paper (default: the system's paper size)\n"
    "  --title TEXT       the PDF's title (default: the log's file name)\n"
    "  --scale N          PNG pixels per screen pixel, 1 to 16 (default 2)\n"
    "  --split ROWS       a PNG taller than ROWS pixels is written in parts, cut between\n"
    "                     lines (default 16000); 0 for one picture however tall\n"
    "  --screen-colours   the screen's grey and white on black, not dark on white\n"
    "  --no-graphics      in the transcript, a line holding graphics gives its text only\n"
    "  --roll             the printer's own paper for --png, --pdf and --text: lines of\n"
    "                     168 dots, 24 characters, with expanded and underlined print\n"
    "  --force            replace an existing file of another kind than the output\n"
    "  -h, --help         this help\n"
    "  -V, --version      the version\n"
    "\n"
    "FONT.DAT is looked for in the current directory, then in ../share/zorp from the\n"
    "directory zorppaper is in, then in that directory itself.\n";

// One line naming the mistake, then where the help is, on the machine's console.
CommandLine usageError(std::string_view message) {
  auto& console = platform::machine();
  console.consoleLine("zorppaper: " + std::string(message));
  console.consoleLine("Try 'zorppaper --help'.");
  return {std::nullopt, kUsageExit};
}

// The paper's size in points, by name; false for an unknown name.
bool setPaper(PageOptions& page, const char* name) {
  paperinit();
  const struct paper* info = paperinfo(name);
  if (info) {
    page.width = paperpswidth(info);
    page.height = paperpsheight(info);
  }
  paperdone();
  return info != nullptr;
}

// The system's paper (PAPERSIZE, /etc/papersize), or A4 when it names none we know.
void systemPaper(PageOptions& page) {
  paperinit();
  char* name = systempapername();
  const char* chosen = name ? name : defaultpapername();
  std::string copy = chosen ? chosen : "a4";
  std::free(name);
  paperdone();
  if (!setPaper(page, copy.c_str())) setPaper(page, "a4");
}

enum OptionCode {
  kPng = 256,
  kPdf,
  kText,
  kPrint,
  kForm,
  kPaper,
  kScale,
  kSplit,
  kColours,
  kNoGraphics,
  kRoll,
  kTitle,
  kForce
};

const option kLongOptions[] = {
    {"png", required_argument, nullptr, kPng},
    {"pdf", required_argument, nullptr, kPdf},
    {"text", required_argument, nullptr, kText},
    {"print", required_argument, nullptr, kPrint},
    {"form", required_argument, nullptr, kForm},
    {"paper", required_argument, nullptr, kPaper},
    {"scale", required_argument, nullptr, kScale},
    {"split", required_argument, nullptr, kSplit},
    {"screen-colours", no_argument, nullptr, kColours},
    {"screen-colors", no_argument, nullptr, kColours},
    {"no-graphics", no_argument, nullptr, kNoGraphics},
    {"roll", no_argument, nullptr, kRoll},
    {"title", required_argument, nullptr, kTitle},
    {"force", no_argument, nullptr, kForce},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// What the options given so far asked for that only some outputs use.
struct Given {
  bool paper = false;
  bool form = false;
  bool title = false;
  OutputKind lastOutput = OutputKind::Png;
  bool anyOutput = false;
};

// A whole number from 0 to MOST, or nothing.
std::optional<unsigned long> number(const char* text, unsigned long most) {
  char* end = nullptr;
  errno = 0;
  unsigned long n = std::strtoul(text, &end, 10);
  if (end == text || *end != 0 || *text == '-' || errno != 0 || n > most) return std::nullopt;
  return n;
}

// One option and its value into the options: nothing, or the usage error.
std::optional<std::string> takeOption(int code, const char* value, Options& o, Given& given) {
  switch (code) {
    case kPng:
    case kPdf:
    case kText:
    case kPrint: {
      OutputKind kind = code == kPng    ? OutputKind::Png
                        : code == kPdf  ? OutputKind::Pdf
                        : code == kText ? OutputKind::Text
                                        : OutputKind::Printer;
      if (*value == 0) return "an output needs a file name";
      o.outputs[static_cast<std::size_t>(kind)] = value;
      given.lastOutput = kind;
      given.anyOutput = true;
      return std::nullopt;
    }
    case kForm: {
      std::string_view f = value;
      if (f == "9" || f == "24" || f == "24T" || f == "24t" || f == "24G" || f == "24g") {
        o.printer.text24 = f == "24" || f == "24T" || f == "24t";
        o.printer.graphics24 = f == "24" || f == "24G" || f == "24g";
        given.form = true;
        return std::nullopt;
      }
      return "--form takes 9, 24, 24T or 24G, not " + std::string(value);
    }
    case kPaper:
      if (std::string_view(value) != "a4" && std::string_view(value) != "letter")
        return "--paper takes a4 or letter, not " + std::string(value);
      setPaper(o.page, value);
      given.paper = true;
      return std::nullopt;
    case kScale:
      if (auto n = number(value, kMaxScale); n && *n >= 1) {
        o.picture.scale = static_cast<unsigned>(*n);
        return std::nullopt;
      }
      return "--scale takes a whole number from 1 to 16, not " + std::string(value);
    case kSplit:
      if (auto n = number(value, 0x7FFFFFFF)) {
        o.picture.splitRows = *n;
        return std::nullopt;
      }
      return "--split takes a number of pixel rows (0 for one picture), not " + std::string(value);
    case kColours:
      o.picture.screenColours = true;
      return std::nullopt;
    case kNoGraphics:
      o.noGraphics = true;
      return std::nullopt;
    case kRoll:
      o.roll = true;
      return std::nullopt;
    case kTitle:
      o.page.title = value;
      given.title = true;
      return std::nullopt;
    case kForce:
      o.force = true;
      return std::nullopt;
  }
  return "unknown option";
}

// What the whole command line asks for holds together: nothing, or the usage error.
std::optional<std::string> checkTogether(const Options& o, const Given& given) {
  int toStandardOutput = 0;
  for (const auto& name : o.outputs) toStandardOutput += name && *name == "-";
  if (!given.anyOutput) return "nothing to write: give --png, --pdf, --text or --print";
  if (toStandardOutput > 1) return "only one output can go to standard output";
  constexpr OutputKind kOrder[] = {OutputKind::Png, OutputKind::Pdf, OutputKind::Text,
                                   OutputKind::Printer};
  for (std::size_t a = 0; a < kOutputKinds; ++a) {
    for (std::size_t b = a + 1; b < kOutputKinds; ++b) {
      const auto &na = o.output(kOrder[a]), &nb = o.output(kOrder[b]);
      if (na && nb && onePlace(*na, *nb))
        return "two outputs into one file: " + shownName(*na) + " and " + shownName(*nb);
    }
  }
  // A tall picture's later parts are named after it: no other output may take one's name.
  if (const auto& png = o.output(OutputKind::Png); png && *png != "-") {
    for (OutputKind kind : {OutputKind::Pdf, OutputKind::Text, OutputKind::Printer}) {
      const auto& other = o.output(kind);
      if (other && isPartName(*png, *other))
        return "two outputs into one file: " + *other + " is a part of the picture " + *png;
    }
  }
  if (given.form && !o.wants(OutputKind::Printer)) return "--form is for --print";
  if (o.roll && !o.wants(OutputKind::Png) && !o.wants(OutputKind::Pdf) &&
      !o.wants(OutputKind::Text))
    return "--roll is for --png, --pdf and --text";
  if (given.title && !o.wants(OutputKind::Pdf)) return "--title is for --pdf";
  return std::nullopt;
}

}  // namespace

CommandLine readCommandLine(int argc, char** argv) {
  // The help and the version answer wherever they are, whatever else is given; "/?" is a
  // log's name here, and "--" ends the search.
  for (int a = 1; a < argc && std::string_view(argv[a]) != "--"; ++a) {
    std::string_view word = argv[a];
    if (word != "/?" && platform::commandline::isHelp(word)) {
      std::fputs(kUsage, stdout);
      return {std::nullopt, 0};
    }
    if (platform::commandline::isVersion(word)) {
      std::printf("zorppaper %s\n", ZORPVERSION);
      return {std::nullopt, 0};
    }
  }
  Options o;
  o.picture.splitRows = kDefaultSplitRows;
  Given given;
  optind = 0;  // from the start, when read again
  opterr = 0;  // every mistake is told in one line, here
  for (int code; (code = getopt_long(argc, argv, ":hV", kLongOptions, nullptr)) != -1;) {
    if (code == ':') return usageError(std::string(argv[optind - 1]) + " needs a value");
    if (code == '?') {
      if (optopt != 0 && optopt < 256)
        return usageError("unknown option -" + std::string(1, optopt));
      return usageError("unknown option " + std::string(argv[optind - 1]));
    }
    if (auto mistake = takeOption(code, optarg, o, given)) return usageError(*mistake);
  }
  if (optind == argc) {
    // The log's name may have been taken as an output's: say so.
    if (given.anyOutput) {
      const std::string& taken = *o.output(given.lastOutput);
      return usageError("no log named: " + std::string(optionOf(given.lastOutput)) + " took " +
                        shownName(taken) + " as its output" +
                        (isLogName(taken) ? ", and that is a log's name" : ""));
    }
    return usageError("no log named");
  }
  if (optind + 1 < argc) return usageError("one log only: " + std::string(argv[optind + 1]));
  o.log = argv[optind];
  if (o.log.empty()) return usageError("the log's name is empty");
  if (auto mistake = checkTogether(o, given)) return usageError(*mistake);
  if (!given.paper) systemPaper(o.page);
  return {std::move(o), 0};
}

}  // namespace zorppaper
