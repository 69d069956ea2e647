// zorppaper on the simulated machine: one arbitrary log into the outputs and form that
// the settings byte chooses, and the checks on what it wrote.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "paper/zorppaper.h"
#include "platform/sim/simmachine.h"
#include "runs.h"

namespace zorpfuzz {

namespace {

// A file that can't be opened reads as empty, which the picture, PDF and transcript checks each
// refuse.
std::vector<BYTE> readAll(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A picture of the paper: 318 pixels a screen row (168 a dot on the roll), whole cell
// rows, at least one.
std::string checkPicture(const std::vector<BYTE>& file, unsigned scale, bool roll) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // When this call fails libpng has nothing left to release, so returning here without
  // png_image_free leaks nothing.
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    return std::string("the PNG does not read: ") + image.message;
  std::string problem;
  // At scale 2 the width must be 636, or 336 on the roll, and the height a multiple of 16. A wrong
  // height replaces the message about a wrong width.
  if (image.width != (roll ? 168 : 318) * scale)
    problem = roll ? "the roll's PNG's width is not 168 pixels a dot"
                   : "the PNG's width is not 318 pixels a screen pixel";
  if (image.height == 0 || image.height % (8 * scale) != 0)
    problem = "the PNG's height is not whole cell rows";
  if (problem.empty()) {
    // The format has to be set first, because PNG_IMAGE_SIZE works out the buffer from it: one
    // byte a pixel for 8-bit grey. The pixels are decoded only to prove that they can be.
    image.format = PNG_FORMAT_GRAY;
    std::vector<BYTE> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
      problem = std::string("the PNG's pixels do not read: ") + image.message;
  }
  png_image_free(&image);
  return problem;
}

// UTF-8 lines, each at most 159 characters, none ending in a blank.
std::string checkTranscript(const std::vector<BYTE>& text) {
  if (text.empty() || text.back() != '\n') return "the transcript does not end a line";
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    BYTE b = text[at];
    if (b == '\n') {
      // Trailing blanks are found by looking back from the line end; the tests on the position
      // keep that look inside the buffer on the first line.
      if (at > 0 && text[at - 1] == ' ') return "a line of the transcript ends in a blank";
      // These three bytes are U+2800, the Braille pattern with no dots, which looks blank but is
      // no space and so needs its own test.
      if (at >= 3 && std::memcmp(&text[at - 3], "\xE2\xA0\x80", 3) == 0)
        return "a line of the transcript ends in blank Braille";
      characters = 0;
      ++at;
      continue;
    }
    // The lead byte gives the length: 0xE2 >> 4 is 14, so three bytes. A stray continuation byte
    // such as 0x80 matches no case and gets 0, which is refused below.
    std::size_t length = b < 0x80         ? 1
                         : (b >> 5) == 6  ? 2
                         : (b >> 4) == 14 ? 3
                         : (b >> 3) == 30 ? 4
                                          : 0;
    // The end is checked before the continuation bytes are read, so a character cut short at the
    // end of the file is not read past.
    if (length == 0 || at + length > text.size()) return "the transcript is no UTF-8";
    for (std::size_t k = 1; k < length; ++k) {
      if ((text[at + k] & 0xC0) != 0x80) return "the transcript is no UTF-8";
    }
    at += length;
    // Characters are counted, not bytes: 159 Braille cells take 477 bytes and still fit.
    if (++characters > 159) return "a line of the transcript is wider than the paper";
  }
  return "";
}

}  // namespace

std::string checkPaperRun(const std::uint8_t* data, std::size_t size) {
  BYTE settings = size > 0 ? data[0] : 0;
  std::ofstream("LOG", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(size > 0 ? data + 1 : data),
             static_cast<std::streamsize>(size > 0 ? size - 1 : 0));
  BYTE outputs = settings & 15 ? settings & 15 : 15;
  static const char* const kForms[4] = {"9", "24", "24T", "24G"};
  // The form matters only to the printer: without it, bit 4 is --roll.
  bool roll = !(outputs & 8) && (settings & 0x10);
  bool screenColours = settings & 0x40;
  unsigned scale = screenColours ? 1 : 2;
  std::vector<std::string> args = {"zorppaper", "--paper", "a4"};
  if (outputs & 1) args.insert(args.end(), {"--png", "OUT.PNG", "--scale", std::to_string(scale)});
  if (outputs & 2) args.insert(args.end(), {"--pdf", "OUT.PDF"});
  if (outputs & 4) args.insert(args.end(), {"--text", "OUT.TXT"});
  if (outputs & 8)
    args.insert(args.end(), {"--print", "OUT.PRN", "--form", kForms[(settings >> 4) & 3]});
  if (screenColours) args.push_back("--screen-colours");
  if (settings & 0x80) args.push_back("--no-graphics");
  if (roll) args.push_back("--roll");
  args.push_back("LOG");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  static zorppaper::CommandLine line;
  line = zorppaper::readCommandLine(static_cast<int>(args.size()), argv.data());
  if (!line.options) return "the command line was refused with " + std::to_string(line.exitCode);
  // Each run replaces the outputs of the one before.
  line.options->force = true;

  platform::SimMachine sim;
  sim.recordPorts = false;
  int code = sim.run([] { zorppaper::run(*line.options); });
  // A log that begins as a picture, a document or a gzip stream is refused. A PNG is
  // known by its first six bytes: the log reader ends a log at the signature's byte 26.
  const std::string head(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                         std::min<std::size_t>(size > 0 ? size - 1 : 0, 8));
  bool notALog = head.rfind("\x89PNG\r\n", 0) == 0 || head.rfind("%PDF-", 0) == 0 ||
                 head.rfind("\x1f\x8b", 0) == 0;
  if (notALog) return code == 1 ? "" : "a log that is no log was read";
  if (code != 0) return "the run ended with " + std::to_string(code);
  std::string problem;
  if (outputs & 1) problem = checkPicture(readAll("OUT.PNG"), scale, roll);
  if (problem.empty() && (outputs & 2)) {
    std::vector<BYTE> pdf = readAll("OUT.PDF");
    std::string text(pdf.begin(), pdf.end());
    if (text.rfind("%PDF-", 0) != 0 || text.find("%%EOF") == std::string::npos)
      problem = "the PDF is not whole";
  }
  if (problem.empty() && (outputs & 4)) problem = checkTranscript(readAll("OUT.TXT"));
  if (problem.empty() && (outputs & 8)) problem = checkPrinterStream(readAll("OUT.PRN"));
  return problem;
}

}  // namespace zorpfuzz
