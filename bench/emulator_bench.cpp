// Throughput of the emulator's own code: a printer stream arrives on the simulated
// machine's COM1 (each byte through the UART model, the receive interrupt and the ring)
// and is logged to ZORP.LOG and drawn on the frame buffer, the program's start-up and
// ALT-X included.
// The host paces a real line at its bit rate; this measures how far the program could
// go beyond it. Reported: bytes per second, and that as a multiple of the 11,520 bytes a
// second of a 115200-baud line (8N1).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

#include "emulator/zorp.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/sim/simmachine.h"
#include "serial/com.h"

namespace {

namespace fs = std::filesystem;

constexpr double kLineBytesPerSecond = 11520;

// What a calculator sends in a long session: lines of up to 24 characters with a few
// calculator symbols, and every fourth line a plot line of 166 dot columns.
std::vector<BYTE> session(std::size_t size, bool graphics) {
  std::mt19937 random(82240);
  std::vector<BYTE> out;
  for (int line = 0; out.size() < size; ++line) {
    if (graphics && line % 4 == 3) {
      out.push_back(27);
      out.push_back(166);
      for (int k = 0; k < 166; ++k) out.push_back(static_cast<BYTE>(random()));
    } else {
      int length = 1 + static_cast<int>(random() % 24);
      for (int k = 0; k < length; ++k) {
        out.push_back(random() % 8 == 0 ? static_cast<BYTE>(128 + random() % 32)
                                        : static_cast<BYTE>(32 + random() % 95));
      }
    }
    out.push_back('\r');
    out.push_back('\n');
  }
  return out;
}

// A scratch directory with FONT.DAT and a ZORP.DAT for COM1 at 115200 baud, 8N1.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zorp-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    previous_ = fs::current_path();
    fs::copy_file(FONT_DAT_PATH, path_ / "FONT.DAT");
    const char setup[6] = {0, 3, 0, 11, 0, 0};
    std::ofstream(path_ / "ZORP.DAT", std::ios::binary).write(setup, sizeof setup);
    fs::current_path(path_);
  }
  ~Scratch() {
    fs::current_path(previous_);
    fs::remove_all(path_);
  }

 private:
  fs::path path_, previous_;
};

// The line alone: the emulator's main loop with nothing done to each byte but taking it
// from the ring. What the simulated UART, interrupt and ring cost per byte, the ceiling
// of the whole program in-process.
void LINEONLYMAIN() {
  COMSTARTUP();
  INITCOM(COM1, B115200, NONE, D8, S1, NO);
  bool DONE = false;
  do {
    if (COMRECEIVED(COM1)) {
      READCOM(COM1);
    } else if (KEYPRESSED()) {
      DONE = READKEY() == 0 && READKEY() == SCANALTX;
    }
  } while (!DONE);
  EXITCOM(COM1);
  HALT(0);
}

void run(benchmark::State& state, bool graphics, void (*program)() = zorp::ZORPMAIN) {
  Scratch scratch;
  auto stream = session(static_cast<std::size_t>(state.range(0)), graphics);
  for (auto _ : state) {
    // The simulated machine and its sender's script are made, and taken down, with the
    // clock stopped: they are the test bench, not the program.
    state.PauseTiming();
    std::optional<platform::SimMachine> sim;
    sim.emplace();
    sim->recordPorts = false;
    sim->sendBytes(0, stream);
    sim->typeExtended(SCANALTX);
    state.ResumeTiming();
    if (sim->run(program) != 0) state.SkipWithError("the run did not end with ALT-X");
    state.PauseTiming();
    sim.reset();
    state.ResumeTiming();
  }
  double bytes = static_cast<double>(state.iterations()) * static_cast<double>(stream.size());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["x115200"] =
      benchmark::Counter(bytes / kLineBytesPerSecond, benchmark::Counter::kIsRate);
}

void BM_TextAndPlots(benchmark::State& state) { run(state, true); }
void BM_TextOnly(benchmark::State& state) { run(state, false); }
void BM_LineOnly(benchmark::State& state) { run(state, false, LINEONLYMAIN); }

}  // namespace

BENCHMARK(BM_TextAndPlots)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextOnly)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineOnly)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
