// zorppaper's command line: GNU-style options, then the program on the batch machine.
#include <getopt.h>
#include <paper.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "paper/zorppaper.h"
#include "platform/host/batchmachine.h"
#include "version.h"

namespace {

// The range and the default of --scale are spelled out here, and the range again in the option's
// error message, while the test uses MAXSCALE; a change has to reach all of them.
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
    "  --scale N          PNG pixels per screen pixel, 1 to 16 (default 2)\n"
    "  --screen-colours   the screen's grey and white on black, not dark on white\n"
    "  --no-graphics      in the transcript, a line holding graphics gives its text only\n"
    "  -h, --help         this help\n"
    "  -V, --version      the version\n"
    "\n"
    "FONT.DAT is looked for in the current directory, then in ../share/zorp from the\n"
    "directory zorppaper is in, then in that directory itself.\n";

// Ends the process with status 2, so code after a call may rely on the condition having been met.
// B follows A directly, which is why an A that takes a B ends in a space.
[[noreturn]] void USAGEERROR(const char* A, const char* B = "") {
  std::fprintf(stderr, "zorppaper: %s%s\nTry 'zorppaper --help' for more information.\n", A, B);
  std::exit(2);
}

// Starting at 256 keeps these codes clear of every character getopt_long can return, such as 'h',
// 'V' and '?'.
enum OPTIONCODE {
  PNGOPTION = 256,
  PDFOPTION,
  TEXTOPTION,
  PRINTOPTION,
  FORMOPTION,
  PAPEROPTION,
  SCALEOPTION,
  COLOURSOPTION,
  NOGRAPHICSOPTION
};

// A null flag makes getopt_long return the last field as its result. Both spellings of the colour
// option share one code, and the zeroed row marks the end of the table.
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
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The paper's size in points, by name; false for an unknown name.
bool SETPAPER(const char* NAME) {
  // The lookups are valid only between paperinit and paperdone, so both sizes are copied out
  // before the library is closed. An unknown name leaves the page size as it was.
  paperinit();
  const struct paper* INFO = paperinfo(NAME);
  bool KNOWN = INFO != nullptr;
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
  // The name is copied because CHOSEN may point at NAME, freed just below, or at the library's own
  // data, gone after paperdone. A name over 63 characters is cut, not overrun.
  char COPY[64];
  std::snprintf(COPY, sizeof COPY, "%s", CHOSEN ? CHOSEN : "a4");
  std::free(NAME);
  paperdone();
  // SETPAPER opens and closes the library itself, so it is called only after paperdone above.
  if (!SETPAPER(COPY)) SETPAPER("a4");
}

// Given twice, an output keeps the last name. "--png=" arrives here as an empty name and is
// refused.
void SETOUTPUT(OUTPUTKIND K, const char* NAME) {
  if (*NAME == 0) USAGEERROR("an output needs a file name");
  OUTPUTS[K].NAME = NAME;
  OUTPUTS[K].WANTED = true;
}

}  // namespace

// Reads the options into the program's globals, checks the combinations once all are known, then
// hands ZORPPAPERMAIN to the batch machine. Each mistake leaves through USAGEERROR, so the program
// starts only on a complete command line.
int main(int argc, char** argv) {
  bool PAPERGIVEN = false;
  bool FORMGIVEN = false;
  int OPTION;
  // GNU getopt moves the options ahead of the other words, so the log may stand anywhere; when the
  // loop ends, optind is the index of the first word that is no option.
  while ((OPTION = getopt_long(argc, argv, "hV", LONGOPTIONS, nullptr)) != -1) {
    switch (OPTION) {
      case PNGOPTION:
        SETOUTPUT(PNGOUTPUT, optarg);
        break;
      case PDFOPTION:
        SETOUTPUT(PDFOUTPUT, optarg);
        break;
      case TEXTOPTION:
        SETOUTPUT(TEXTOUTPUT, optarg);
        break;
      case PRINTOPTION:
        SETOUTPUT(PRINTOUTPUT, optarg);
        break;
      case FORMOPTION: {
        std::string_view F = optarg;
        // Each form sets both flags, so a later --form fully replaces an earlier one.
        if (F == "9") {
          PRINT24TEXT = PRINT24GRAPHICS = false;
        } else if (F == "24") {
          PRINT24TEXT = PRINT24GRAPHICS = true;
        } else if (F == "24T" || F == "24t") {
          PRINT24TEXT = true;
          PRINT24GRAPHICS = false;
        } else if (F == "24G" || F == "24g") {
          PRINT24TEXT = false;
          PRINT24GRAPHICS = true;
        } else {
          USAGEERROR("--form takes 9, 24, 24T or 24G, not ", optarg);
        }
        FORMGIVEN = true;
        break;
      }
      case PAPEROPTION:
        // The comparison is exact: "A4" is refused.
        if (std::strcmp(optarg, "a4") != 0 && std::strcmp(optarg, "letter") != 0) {
          USAGEERROR("--paper takes a4 or letter, not ", optarg);
        }
        SETPAPER(optarg);
        PAPERGIVEN = true;
        break;
      case SCALEOPTION: {
        char* END = nullptr;
        long N = std::strtol(optarg, &END, 10);
        // END tells whether the whole word was a number: "4x" stops at the x, and an empty word
        // leaves END at the start. A number too big for long comes back as LONG_MAX or LONG_MIN
        // and fails the range test.
        if (END == optarg || *END != 0 || N < 1 || N > MAXSCALE) {
          USAGEERROR("--scale takes a whole number from 1 to 16, not ", optarg);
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
      case 'h':
        std::fputs(USAGETEXT, stdout);
        return 0;
      case 'V':
        std::printf("zorppaper %s\n", ZORPVERSION);
        return 0;
      default:
        // opterr keeps its default here, so getopt_long has already printed a line of its own
        // naming the option.
        USAGEERROR("unknown option");
    }
  }
  if (optind == argc) USAGEERROR("no log named");
  // The word shown is the second log, the first one too many.
  if (optind + 1 < argc) USAGEERROR("one log only: ", argv[optind + 1]);
  LOGNAME = argv[optind];
  int TOSTANDARDOUTPUT = 0;
  bool ANY = false;
  for (const OUTPUTFILE& O : OUTPUTS) {
    ANY = ANY || O.WANTED;
    if (O.WANTED && O.NAME == "-") ++TOSTANDARDOUTPUT;
  }
  if (!ANY) USAGEERROR("nothing to write: give --png, --pdf, --text or --print");
  // Two outputs written to one stream would run into each other.
  if (TOSTANDARDOUTPUT > 1) USAGEERROR("only one output can go to standard output");
  // Checked after the loop because --form may come before --print.
  if (FORMGIVEN && !OUTPUTS[PRINTOUTPUT].WANTED) USAGEERROR("--form is for --print");
  // The system's setting is consulted only without --paper, so the option wins.
  if (!PAPERGIVEN) SYSTEMPAPER();
  // False when standard error goes to a file or a pipe.
  SHOWPROGRESS = ::isatty(STDERR_FILENO) == 1;
  // The callback passes on the exit code and the kind of stop, the latter as a plain int.
  platform::runInBatch(ZORPPAPERMAIN, [](int CODE, platform::StopKind KIND) {
    PAPERSTOPPED(CODE, static_cast<int>(KIND));
  });
}
