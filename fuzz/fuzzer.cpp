// libFuzzer target: arbitrary inputs into the run that ZORP_FUZZ_TARGET names (see runs.h).
#include <cstdio>
#include <cstdlib>

#include "runs.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zorpfuzz::initializeTarget(argc, argv, FONT_DAT_PATH);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zorpfuzz::Target& target = zorpfuzz::targetNamed(ZORP_FUZZ_TARGET);
  std::string problem = target.check(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s run: %s\n", target.name, problem.c_str());
    std::abort();
  }
  return 0;
}
