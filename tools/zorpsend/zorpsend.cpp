// zorpsend: plays a byte file into a serial line at a chosen bit rate, as a calculator
// would send it to the printer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "line.h"
#include "options.h"
#include "platform/host/commandline.h"
#include "sender.h"
#include "version.h"

namespace {

using namespace zorpsend;

// Stores the number and does nothing else, which a signal handler may do; the waiting loops look
// at it through stopRequested().
void onSignal(int number) { STOPSIGNAL = number; }

void installSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;  // no SA_RESTART: waits end at once
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  // A write to a pipe without a reader then returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

bool readInput(const std::string& name, std::vector<unsigned char>& data) {
  if (name == "-") {
    data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream file(name, std::ios::binary);
  if (!file) return false;
  data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

int fail(const std::string& message) {
  std::fprintf(stderr, "zorpsend: %s\n", platform::printable(message).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace cl = platform::commandline;
  if (auto code = cl::helpOrVersion(argc, argv, "zorpsend", USAGE, ZORPVERSION)) return *code;
  std::string error;
  auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) return cl::usageError("zorpsend", error);
  installSignals();
  std::vector<unsigned char> data;
  // The input is read in full before the line is opened: openDevice empties a plain file and
  // makePty replaces the link, and neither should happen for an input that cannot be read.
  if (!readInput(options->input, data)) {
    return fail("cannot read " + options->input + ": " + std::strerror(errno));
  }
  auto line = options->ptyLink.empty() ? Line::openDevice(*options, error)
                                       : Line::makePty(options->ptyLink, error);
  if (!line) return fail(error);
  if (line->isPty()) {
    std::printf("%s\n", line->linePath().c_str());
    // stdout may be a pipe, where the path would sit in the buffer while the receiver waits for
    // it.
    std::fflush(stdout);
    // False only after a signal: SIGINT, number 2, gives exit status 130.
    if (!waitForReceiver(*line)) return 128 + STOPSIGNAL;
  }

  auto start = std::chrono::steady_clock::now();
  SendResult result = sendPaced(*line, data, *options);
  // Taken before drain(), so the time covers the sending alone.
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // After a hang-up or a failed write drain() is skipped, as the data can no longer arrive whole.
  bool delivered = !result.lineGone && result.writeError == 0 && line->drain();
  std::printf("sent %zu bytes in %.1f s at %u baud %s, halted %u time%s\n", result.sent,
              took.count(), options->baud, options->format().c_str(), result.halts,
              result.halts == 1 ? "" : "s");
  std::fflush(stdout);
  // Comes before the other checks, since a stop signal also makes drain() return false for a pair
  // and would look like a receiver that left.
  if (stopRequested()) return 128 + STOPSIGNAL;
  if (result.writeError)
    return fail(std::string("write failed: ") + std::strerror(result.writeError));
  if (!delivered) {
    return fail("the receiver closed the line before it had read all " +
                std::to_string(data.size()) + " bytes");
  }
  return 0;
}
