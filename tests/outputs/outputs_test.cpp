// What both programs make of a set of inputs, held against digests written by an
// earlier build (expected.txt): the viewer's screen at every page stop (the whole video
// segment and the cursor) and its printer stream in every form, and the emulator's
// screen after each piece of a stream and its log. The inputs are the sample printouts,
// the fuzz seeds, and generated ones: a long session of text and plots, logs that push
// the cursor and the pixels past every edge, and random streams.
//
// To write the digests anew from this build, run the executable itself (not ctest, whose
// processes would write the file at the same time): ZORP_WRITE_EXPECTED=1 output_tests
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/cellscreen.h"
#include "emulator/zorp.h"
#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"
#include "viewer/zorplog.h"

using namespace common;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

// FNV-1a, 64 bits.
class Digest {
 public:
  void add(const BYTE* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ data[i]) * 0x100000001b3ull;
  }
  void add(const Bytes& data) { add(data.data(), data.size()); }
  void addWord(unsigned value) {
    BYTE two[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
    add(two, 2);
  }
  std::string hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

void addScreen(Digest& d) {
  d.add(VIDEOMEMORY, 65536);
  d.addWord(WHEREX);
  d.addWord(WHEREY);
}

// --- Expected digests ---

std::map<std::string, std::string> readExpected() {
  std::map<std::string, std::string> out;
  std::ifstream in(EXPECTED_PATH);
  std::string name, value;
  while (std::getline(in, name, ' ') && std::getline(in, value)) out[name] = value;
  return out;
}

bool writing() {
  const char* w = getenv("ZORP_WRITE_EXPECTED");
  return w && *w && std::string(w) != "0";
}

// Compares each result with its expected digest, or, when writing, stores them all.
void check(const std::map<std::string, std::string>& results) {
  auto expected = readExpected();
  if (writing()) {
    for (const auto& [name, value] : results) expected[name] = value;
    std::ofstream out(EXPECTED_PATH);
    for (const auto& [name, value] : expected) out << name << ' ' << value << '\n';
    return;
  }
  for (const auto& [name, value] : results) {
    auto it = expected.find(name);
    if (it == expected.end()) {
      ADD_FAILURE() << name << ": no expected digest";
    } else {
      EXPECT_EQ(value, it->second) << name;
    }
  }
}

// --- Inputs ---

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::map<std::string, Bytes> filesIn(const fs::path& dir, const std::string& extension,
                                     bool dropFirst) {
  std::map<std::string, Bytes> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!extension.empty() && entry.path().extension() != extension) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (dropFirst && !data.empty()) data.erase(data.begin());
    out[entry.path().stem().string()] = data;
  }
  return out;
}

// The sample printouts, made by their generator into a directory of their own.
struct SamplesDir {
  SamplesDir() {
    std::string pattern = (fs::temp_directory_path() / "zorp-samples-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
    std::string command = "python3 '" + std::string(MKSAMPLES) + "' '" + pattern + "' >/dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
  }
  ~SamplesDir() { fs::remove_all(path); }
  fs::path path;
};
const fs::path& samplesDir() {
  static SamplesDir dir;
  return dir.path;
}

const char* const kWords[] = {"SIN", "COS",   "\\GS+", "\\->NUM", "STO",   "RCL",   "\\pi", "X",
                              "Y",   "ENTER", "\\v/",  "\\Gs",    "\\340", "\\012", "\\177"};

std::string hexByte(unsigned b) {
  const char* digits = "0123456789ABCDEF";
  return {digits[(b >> 4) & 15], digits[b & 15]};
}

std::string block(std::mt19937& random, unsigned count) {
  std::string out = "\x1b(Gfx)" + hexByte(count);
  for (unsigned k = 0; k < (count == 0 ? 256 : count); ++k) out += hexByte(random() % 256);
  return out;
}

// A long calculator session as its log: short lines with symbols, every fourth a plot.
std::string sessionLog(std::size_t size) {
  std::mt19937 random(82240);
  std::string out;
  for (int line = 1; out.size() < size; ++line) {
    if (line % 4 == 0) {
      out += block(random, 166);
    } else {
      for (int w = 0; w < 3; ++w) out += std::string(kWords[random() % 15]) + " ";
      out += std::to_string(random() % 1000000);
    }
    out += "\r\n";
  }
  return out;
}

// A valid log that goes everywhere: every byte's code, lines longer than the screen,
// line feeds and carriage returns alone, blocks of every size side by side (the cursor
// far past column 53, pixels past the right edge and the end of the segment).
std::string wildLog(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) {
    switch (random() % 10) {
      case 0:
        out += block(random, random() % 256);
        break;
      case 1:
        out += "\r\n";
        break;
      case 2:
        out += random() % 2 ? "\n" : "\r";
        break;
      case 3: {
        unsigned b = random() % 256;
        if (b == 10 || b == 13 || b == 27) b = 65;
        out += testsupport::logForm(static_cast<int>(b));
        break;
      }
      case 4: {
        // One after the other: the order of a call's arguments is the compiler's.
        char repeated = static_cast<char>(33 + random() % 94);
        std::size_t count = random() % 80;
        out += std::string(count, repeated);
        break;
      }
      default:
        out += kWords[random() % 15];
        break;
    }
  }
  return out;
}

// Random characters, mostly those the decoder treats specially: codes that match
// nothing, cut codes and blocks, digits that are no digits.
std::string garbageLog(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  const std::string alphabet =
      "\\\\\\\x1b\x1b(Gfx)0123456789ABCDEFabcdefG-><|=\r\n\r\n  xyz\x01\xff";
  std::string out;
  while (out.size() < size) out += alphabet[random() % alphabet.size()];
  return out;
}

Bytes randomStream(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < size) {
    unsigned r = random() % 16;
    out.push_back(r == 0  ? 27
                  : r < 3 ? static_cast<BYTE>(random())
                  : r < 5 ? 10
                          : static_cast<BYTE>(32 + random() % 95));
  }
  return out;
}

// The emulator's side of a long session: the bytes the calculator sends.
Bytes sessionStream(std::size_t size) {
  std::mt19937 random(82240);
  Bytes out;
  for (int line = 0; out.size() < size; ++line) {
    if (line % 4 == 3) {
      out.push_back(27);
      out.push_back(166);
      for (int k = 0; k < 166; ++k) out.push_back(static_cast<BYTE>(random()));
    } else {
      int length = 1 + static_cast<int>(random() % 60);
      for (int k = 0; k < length; ++k) {
        out.push_back(random() % 8 == 0 ? static_cast<BYTE>(128 + random() % 128)
                                        : static_cast<BYTE>(32 + random() % 95));
      }
    }
    out.push_back('\r');
    out.push_back('\n');
  }
  return out;
}

// Logs as the emulator writes them.
std::map<std::string, Bytes> emulatorLogs() {
  std::map<std::string, Bytes> logs;
  for (auto& [name, data] : filesIn(samplesDir(), ".log", false)) logs["sample-" + name] = data;
  logs["session"] = bytesOf(sessionLog(200000));
  for (unsigned seed = 1; seed <= 4; ++seed)
    logs["wild" + std::to_string(seed)] = bytesOf(wildLog(seed, 40000));
  return logs;
}

// Logs made by hand or at random: codes that match nothing, logs that end inside a code
// or a block, digits that are no digits.
std::map<std::string, Bytes> otherLogs() {
  std::map<std::string, Bytes> logs;
  for (auto& [name, data] : filesIn(fs::path(FUZZ_CORPUS) / "viewer", "", true))
    logs["seed-" + name] = data;
  for (unsigned seed = 1; seed <= 4; ++seed)
    logs["garbage" + std::to_string(seed)] = bytesOf(garbageLog(seed, 20000));
  return logs;
}

std::map<std::string, Bytes> streams() {
  std::map<std::string, Bytes> out;
  for (auto& [name, data] : filesIn(samplesDir(), ".bin", false)) out["sample-" + name] = data;
  for (auto& [name, data] : filesIn(fs::path(FUZZ_CORPUS) / "emulator", "", true))
    out["seed-" + name] = data;
  out["session"] = sessionStream(200000);
  for (unsigned seed = 1; seed <= 2; ++seed)
    out["random" + std::to_string(seed)] = randomStream(seed, 30000);
  return out;
}

// --- Runs ---

// Answers every page stop and the end with a space, taking the screen's digest first.
class StopsMachine : public platform::SimMachine {
 public:
  void waitForEvent(int) override {
    addScreen(screens);
    ++stops;
    keyboard.push(' ', 0);
  }
  Digest screens;
  int stops = 0;
};

const char* const kForms[] = {"", "/P", "/P/24", "/P/24T", "/P/24G"};

std::string replay(const Bytes& log, int form) {
  testsupport::writeFile("LOG.TXT", log);
  StopsMachine sim;
  sim.recordPorts = false;
  std::vector<std::string> params{"LOG.TXT"};
  if (form >= 1) params.push_back("/Pout.prn");
  if (form >= 2) params.push_back(std::string(kForms[form]).substr(2));
  sim.setParams(params);
  int code = sim.run(zorplog::ZORPLOGMAIN);
  std::ostringstream out;
  out << "exit " << code << " stops " << sim.stops << " screens " << sim.screens.hex();
  if (form >= 1) {
    Bytes printed = testsupport::readFile("out.prn");
    Digest p;
    p.add(printed);
    out << " printed " << printed.size() << " " << p.hex();
  }
  return out.str();
}

std::string receive(const Bytes& stream) {
  testsupport::writeFile("ZORP.DAT", Bytes{0, 3, 0, 11, 0, 0});
  platform::SimMachine sim;
  sim.recordPorts = false;
  Digest screens;
  for (std::size_t at = 0; at < stream.size(); at += 1000) {
    std::size_t end = std::min(stream.size(), at + 1000);
    sim.sendBytes(
        0, Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(end)));
    sim.perform([&] { addScreen(screens); });
  }
  sim.typeExtended(SCANALTX);
  int code = sim.run(zorp::ZORPMAIN);
  addScreen(screens);
  Bytes log = testsupport::readFile("ZORP.LOG");
  Digest l;
  l.add(log);
  std::ostringstream out;
  out << "exit " << code << " screens " << screens.hex() << " log " << log.size() << " " << l.hex();
  return out.str();
}

class OutputsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(FONT_DAT_PATH, "FONT.DAT"); }
  void replayAll(const std::map<std::string, Bytes>& logs) {
    std::map<std::string, std::string> results;
    for (const auto& [name, log] : logs) {
      for (int form = 0; form < 5; ++form) {
        std::string key = "zorplog:" + name + ":" + (form == 0 ? "screen" : kForms[form]);
        results[key] = replay(log, form);
      }
    }
    check(results);
  }
  testsupport::ScratchDir dir;
};

TEST_F(OutputsTest, ViewerEmulatorLogsInEveryForm) { replayAll(emulatorLogs()); }

TEST_F(OutputsTest, ViewerOtherLogsInEveryForm) { replayAll(otherLogs()); }

TEST_F(OutputsTest, EmulatorStreams) {
  std::map<std::string, std::string> results;
  for (const auto& [name, stream] : streams()) results["zorp:" + name] = receive(stream);
  check(results);
}

}  // namespace
