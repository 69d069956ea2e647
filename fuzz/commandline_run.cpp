// The command-line parsers on arbitrary words: zorppaper's options, the line forms, and
// zorp's command line.
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/commandline.h"
#include "paper/zorppaper.h"
#include "platform/host/lines/lineform.h"
#include "runs.h"

namespace zorpfuzz {

namespace {

// A port: digits only, 1 to 65535.
bool portNumber(const std::string& port) {
  // The length and digit tests come before std::stol, so it can neither throw nor overflow: the
  // largest value it meets is 99999, which the range test then refuses. Leading zeros pass, so
  // "00080" counts as port 80.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  long n = std::stol(port);
  return n >= 1 && n <= 65535;
}

// A refusal is a good result as long as the parser gives a reason. An accepted form must keep its
// text, and have a valid port or a device path where its kind calls for one.
std::string checkLineForm(const std::string& text) {
  std::string error;
  std::optional<platform::LineForm> form = platform::parseLineForm(text, error);
  if (!form) return error.empty() ? "a line form refused without a reason" : "";
  if (form->text != text) return "a line form does not keep its text";
  if (form->network() && !portNumber(form->port)) return "a line form with no port number";
  if (form->kind == platform::LineForm::Kind::Device && form->path.empty())
    return "a device line with no path";
  return "";
}

}  // namespace

std::string checkCommandLineRun(const std::uint8_t* data, std::size_t size) {
  BYTE which = size > 0 ? data[0] : 0;
  // The words: the rest of the input, split at NUL bytes.
  std::vector<std::string> words = {which % 3 == 2 ? "zorp" : "zorppaper"};
  words.emplace_back();
  for (std::size_t at = 1; at < size && words.size() < 32; ++at) {
    if (data[at] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[at]);
    }
  }
  if (which % 3 == 1) return checkLineForm(words[1]);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  if (which % 3 == 2) {
    zorp::RunChoices run;
    std::optional<int> code = zorp::commandLine(argc, argv.data(), run);
    std::fflush(stdout);
    if (code && *code != 0 && *code != 64) return "zorp's command line ends oddly";
    if (!code && !run.line.empty()) return checkLineForm(run.line);
    return "";
  }
  zorppaper::CommandLine line = zorppaper::readCommandLine(argc, argv.data());
  std::fflush(stdout);
  if (line.options) {
    bool any = false;
    for (const auto& o : line.options->outputs) any = any || o.has_value();
    if (!any || line.options->log.empty()) return "a command line taken with no output or no log";
    if (line.options->picture.scale < 1 || line.options->picture.scale > zorppaper::kMaxScale)
      return "a scale out of range";
    return "";
  }
  int code = line.exitCode;
  if (code != 0 && code != zorppaper::kUsageExit) return "zorppaper's command line ends oddly";
  return "";
}

}  // namespace zorpfuzz
