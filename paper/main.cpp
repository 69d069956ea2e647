// zorppaper: the command line, then the program on the batch machine.
#include <unistd.h>

#include "paper/zorppaper.h"
#include "platform/host/batchmachine.h"

int main(int argc, char** argv) {
  using namespace zorppaper;
  if (int CODE = READOPTIONS(argc, argv); CODE != RUNPROGRAM) return CODE;
  SHOWPROGRESS = ::isatty(STDERR_FILENO) == 1;
  platform::runInBatch(ZORPPAPERMAIN, [](int CODE, platform::StopKind KIND) {
    return PAPERSTOPPED(CODE, static_cast<int>(KIND));
  });
}
