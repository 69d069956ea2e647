// zorppaper: the command line, then the program on the batch machine.
#include <unistd.h>

#include "paper/zorppaper.h"
#include "platform/host/batchmachine.h"

int main(int argc, char** argv) {
  using namespace zorppaper;
  static CommandLine line = readCommandLine(argc, argv);
  if (!line.options) return line.exitCode;
  line.options->progress = ::isatty(STDERR_FILENO) == 1;
  platform::runInBatch([] { run(*line.options); }, stopped);
}
