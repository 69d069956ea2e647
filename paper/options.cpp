// zorppaper's command line: GNU-style options into the program's options and outputs.
#include <getopt.h>
#include <paper.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "paper/roll.h"
#include "paper/zorppaper.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "version.h"

namespace zorppaper {

namespace {

// An option lives in four places: this text, LONGOPTIONS, the switch in READOPTIONS and the
// defaults READOPTIONS restores before parsing. Adding one means touching each.
constexpr const char* USAGETEXT =
    "Usage: zorppaper [OPTIONS] LOG\n"
    "Writes the whole printout in the log LOG (a ZORP.LOG) at once: as a picture of the\n"
    "paper, as PDF pages, as a UTF-8 transcript and as printer bytes. A FILE of - is\n"
    "standard output.\n"
    "\n"
    "Outputs (at least one):\n"
    "  --png FILE         the paper as one PNG picture\n"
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
    "  --screen-colours   the screen's grey and white on black, not dark on white\n"
    "  --no-graphics      in the transcript, a line holding graphics gives its text only\n"
    "  --roll             the printer's own paper for --png, --pdf and --text: lines of\n"
    "                     168 dots, 24 characters, with expanded and underlined print\n"
    "  -h, --help         this help\n"
    "  -V, --version      the version\n"
    "\n"
    "FONT.DAT is looked for in the current directory, then in ../share/zorp from the\n"
    "directory zorppaper is in, then in that directory itself.\n";

// One line naming the mistake, then where the help is.
int USAGEERROR(const char* A, const char* B = "", const char* C = "") {
  // Hands back an exit code instead of ending the process, so READOPTIONS can be called repeatedly
  // by one program. The parts are joined first, so that words from the command line go through
  // printable with the rest.
  return platform::commandline::usageError("zorppaper",
                                           platform::printable(std::string(A) + B + C));
}

// --help or -h: "/?" is a log's name here.
bool ISHELP(std::string_view A) { return A != "/?" && platform::commandline::isHelp(A); }

// Two outputs lead to one file: the same file, or the same new name in one directory.
bool ONEPLACE(std::string_view A, std::string_view B) {
  if (A == B) return true;
  // Standard output is passed as an empty name, so that "-" is not looked up as a file called "-".
  if (SAMEFILE(A == "-" ? std::string_view() : A, B == "-" ? std::string_view() : B)) return true;
  // Past this point only paths are compared, and standard output has none.
  if (A == "-" || B == "-") return false;
  std::error_code E1, E2;
  namespace fs = std::filesystem;
  // weakly_canonical resolves the part of the path that exists and tidies the rest, so files not
  // yet made can be compared: "a.pdf" and "./a.pdf" come out equal. The error codes keep a bad
  // path from throwing.
  fs::path PA = fs::weakly_canonical(fs::absolute(std::string(A), E1), E1);
  fs::path PB = fs::weakly_canonical(fs::absolute(std::string(B), E2), E2);
  // Paths that can't be resolved count as different places.
  return !E1 && !E2 && PA == PB;
}

// Starting at 256 keeps these apart from the characters getopt_long returns, and the optopt test
// in READOPTIONS relies on it to tell a short option from a long one's code.
enum OPTIONCODE {
  PNGOPTION = 256,
  PDFOPTION,
  TEXTOPTION,
  PRINTOPTION,
  FORMOPTION,
  PAPEROPTION,
  SCALEOPTION,
  COLOURSOPTION,
  NOGRAPHICSOPTION,
  ROLLOPTION,
  TITLEOPTION
};

// Each row's last field is what getopt_long returns, as the flag is null. The zeroed row ends the
// table and must stay last.
const option LONGOPTIONS[] = {
    {"png", required_argument, nullptr, PNGOPTION},
    {"pdf", required_argument, nullptr, PDFOPTION},
    {"text", required_argument, nullptr, TEXTOPTION},
    {"print", required_argument, nullptr, PRINTOPTION},
    {"form", required_argument, nullptr, FORMOPTION},
    {"paper", required_argument, nullptr, PAPEROPTION},
    {"scale", required_argument, nullptr, SCALEOPTION},
    {"screen-colours", no_argument, nullptr, COLOURSOPTION},
    {"screen-colors", no_argument, nullptr, COLOURSOPTION},
    {"no-graphics", no_argument, nullptr, NOGRAPHICSOPTION},
    {"roll", no_argument, nullptr, ROLLOPTION},
    {"title", required_argument, nullptr, TITLEOPTION},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The paper's size in points, by name; false for an unknown name.
bool SETPAPER(const char* NAME) {
  paperinit();
  const struct paper* INFO = paperinfo(NAME);
  bool KNOWN = INFO != nullptr;
  // An unknown name leaves the page size untouched. The sizes are read before paperdone, while
  // INFO is still valid.
  if (KNOWN) {
    PAGEWIDTH = paperpswidth(INFO);
    PAGEHEIGHT = paperpsheight(INFO);
  }
  paperdone();
  return KNOWN;
}

// The system's paper (PAPERSIZE, /etc/papersize), or A4 when it names none we know.
void SYSTEMPAPER() {
  paperinit();
  char* NAME = systempapername();
  const char* CHOSEN = NAME ? NAME : defaultpapername();
  char COPY[64];
  // Copied before NAME is freed and the library closed, as CHOSEN may point into either. With no
  // name from the library at all, "a4" stands in.
  std::snprintf(COPY, sizeof COPY, "%s", CHOSEN ? CHOSEN : "a4");
  std::free(NAME);
  paperdone();
  if (!SETPAPER(COPY)) SETPAPER("a4");
}

// False for an empty name.
bool SETOUTPUT(OUTPUTKIND K, const char* NAME) {
  // Nothing is changed on refusal; the caller words the error.
  if (*NAME == 0) return false;
  OUTPUTS[K].NAME = NAME;
  OUTPUTS[K].WANTED = true;
  return true;
}

}  // namespace

// Returns RUNPROGRAM when the program should go on, 0 after the help or the version, and otherwise
// the code from USAGEERROR. The result is left in globals, and a refused line may leave some of
// them set, which is why each call starts by restoring the defaults. Rules between options are
// checked after the loop, since options come in any order.
int READOPTIONS(int ARGC, char** ARGV) {
  // The help and the version answer wherever they are, whatever else is given.
  for (int A = 1; A < ARGC && std::string_view(ARGV[A]) != "--"; ++A) {
    // The scan looks at every word before "--", even one that would be another option's value:
    // "--png --help" prints the help. After "--" such a word is a log's name.
    if (ISHELP(ARGV[A])) {
      std::fputs(USAGETEXT, stdout);
      return 0;
    }
    if (platform::commandline::isVersion(ARGV[A])) {
      std::printf("zorppaper %s\n", ZORPVERSION);
      return 0;
    }
  }
  // Every option as before any was given, so that a command line can be read again.
  for (OUTPUTFILE& O : OUTPUTS) {
    O.NAME = {};
    O.WANTED = false;
  }
  LOGNAME = {};
  // The same default as the help text states.
  SCALE = 2;
  SCREENCOLOURS = NOGRAPHICS = PRINT24TEXT = PRINT24GRAPHICS = false;
  ROLL = false;
  // Goes with ROLL: --roll sets both, so both are put back, or a second reading would keep the
  // roll's width.
  PAPERWIDTH = SCREENPAPERWIDTH;
  // Zero, not 1, makes GNU getopt also drop its hidden position inside a word of short options,
  // which an early return can leave behind.
  optind = 0;  // from the start, when read again
  opterr = 0;  // every mistake is told in one line, here
  TITLE = {};
  bool PAPERGIVEN = false;
  bool FORMGIVEN = false;
  bool TITLEGIVEN = false;
  int OPTION;
  // The leading colon makes a missing value come back as ':' instead of '?', so the two mistakes
  // get their own messages. getopt_long also reorders ARGV, moving the options ahead of the log.
  while ((OPTION = getopt_long(ARGC, ARGV, ":hV", LONGOPTIONS, nullptr)) != -1) {
    switch (OPTION) {
      case PNGOPTION:
        if (!SETOUTPUT(PNGOUTPUT, optarg)) return USAGEERROR("an output needs a file name");
        break;
      case PDFOPTION:
        if (!SETOUTPUT(PDFOUTPUT, optarg)) return USAGEERROR("an output needs a file name");
        break;
      case TEXTOPTION:
        if (!SETOUTPUT(TEXTOUTPUT, optarg)) return USAGEERROR("an output needs a file name");
        break;
      case PRINTOPTION:
        if (!SETOUTPUT(PRINTOUTPUT, optarg)) return USAGEERROR("an output needs a file name");
        break;
      case FORMOPTION: {
        std::string_view F = optarg;
        if (F == "9") {
          PRINT24TEXT = PRINT24GRAPHICS = false;
        } else if (F == "24") {
          // Both flags are set in every branch, so the last --form given decides alone.
          PRINT24TEXT = PRINT24GRAPHICS = true;
        } else if (F == "24T" || F == "24t") {
          PRINT24TEXT = true;
          PRINT24GRAPHICS = false;
        } else if (F == "24G" || F == "24g") {
          PRINT24TEXT = false;
          PRINT24GRAPHICS = true;
        } else {
          return USAGEERROR("--form takes 9, 24, 24T or 24G, not ", optarg);
        }
        FORMGIVEN = true;
        break;
      }
      case PAPEROPTION:
        if (std::strcmp(optarg, "a4") != 0 && std::strcmp(optarg, "letter") != 0) {
          return USAGEERROR("--paper takes a4 or letter, not ", optarg);
        }
        SETPAPER(optarg);
        PAPERGIVEN = true;
        break;
      case SCALEOPTION: {
        char* END = nullptr;
        long N = std::strtol(optarg, &END, 10);
        // "4x" fails as END stops at the x, "" as END never moves, and a number too big for long
        // as strtol returns its limit, outside the range.
        if (END == optarg || *END != 0 || N < 1 || N > MAXSCALE) {
          return USAGEERROR("--scale takes a whole number from 1 to 16, not ", optarg);
        }
        SCALE = static_cast<WORD>(N);
        break;
      }
      case COLOURSOPTION:
        SCREENCOLOURS = true;
        break;
      case NOGRAPHICSOPTION:
        NOGRAPHICS = true;
        break;
      case ROLLOPTION:
        ROLL = true;
        PAPERWIDTH = ROLLDOTS;
        break;
      case TITLEOPTION:
        // Unlike an output's name, an empty title is accepted; TITLEGIVEN is what records that the
        // option was there.
        TITLE = optarg;
        TITLEGIVEN = true;
        break;
      case 'h':
        std::fputs(USAGETEXT, stdout);
        return 0;
      case 'V':
        std::printf("zorppaper %s\n", ZORPVERSION);
        return 0;
      case ':':
        // getopt_long has already stepped past the option that lacks its value, so the word before
        // optind is that option.
        return USAGEERROR(ARGV[optind - 1], " needs a value");
      default:
        // An unknown short option is named by its letter, because inside a word such as "-xy"
        // optind has not moved on yet and ARGV[optind - 1] would be the word before. For an
        // unknown long option optopt is 0 and the whole word is shown.
        if (optopt != 0 && optopt < 256) {
          const char SHORT[3] = {'-', static_cast<char>(optopt), 0};
          return USAGEERROR("unknown option ", SHORT);
        }
        return USAGEERROR("unknown option ", ARGV[optind - 1]);
    }
  }
  if (optind == ARGC) return USAGEERROR("no log named");
  if (optind + 1 < ARGC) return USAGEERROR("one log only: ", ARGV[optind + 1]);
  LOGNAME = ARGV[optind];
  // An empty word still counts as an argument, so the count above does not catch it.
  if (LOGNAME.empty()) return USAGEERROR("the log's name is empty");
  int TOSTANDARDOUTPUT = 0;
  bool ANY = false;
  for (const OUTPUTFILE& O : OUTPUTS) {
    ANY = ANY || O.WANTED;
    if (O.WANTED && O.NAME == "-") ++TOSTANDARDOUTPUT;
  }
  // Also refuses a command line with only a log, before the checks on pairs of outputs.
  if (!ANY) return USAGEERROR("nothing to write: give --png, --pdf, --text or --print");
  if (TOSTANDARDOUTPUT > 1) return USAGEERROR("only one output can go to standard output");
  for (int A = 0; A < OUTPUTKINDS; ++A) {
    // Starting at A + 1 compares each pair once and no output with itself.
    for (int B = A + 1; B < OUTPUTKINDS; ++B) {
      // The WANTED tests come first because an output not asked for has an empty name, which is no
      // place to compare.
      if (OUTPUTS[A].WANTED && OUTPUTS[B].WANTED && ONEPLACE(OUTPUTS[A].NAME, OUTPUTS[B].NAME)) {
        // A named string, so that the pointer from c_str stays valid during the call.
        std::string NAMES = std::string(OUTPUTS[A].NAME) + " and " + std::string(OUTPUTS[B].NAME);
        return USAGEERROR("two outputs into one file: ", NAMES.c_str());
      }
    }
  }
  if (FORMGIVEN && !OUTPUTS[PRINTOUTPUT].WANTED) return USAGEERROR("--form is for --print");
  // One of the three is enough: --roll with --text and --print is accepted, with --print alone it
  // is not.
  if (ROLL && !OUTPUTS[PNGOUTPUT].WANTED && !OUTPUTS[PDFOUTPUT].WANTED &&
      !OUTPUTS[TEXTOUTPUT].WANTED)
    return USAGEERROR("--roll is for --png, --pdf and --text");
  if (TITLEGIVEN && !OUTPUTS[PDFOUTPUT].WANTED) return USAGEERROR("--title is for --pdf");
  // Left until every check has passed, so a refused command line never asks for the system's
  // paper.
  if (!PAPERGIVEN) SYSTEMPAPER();
  return RUNPROGRAM;
}

}  // namespace zorppaper
