// libFuzzer target: arbitrary logs into the viewer, replayed and printed (see runs.h).
#include <cstdio>
#include <cstdlib>

#include "runs.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zorpfuzz::initializeTarget(argc, argv, FONT_DAT_PATH);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem = zorpfuzz::checkViewerRun(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "viewer run: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
