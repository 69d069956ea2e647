// Runs the emulator in-process on the simulated machine, in a scratch directory that
// holds the test font and a ZORP.DAT (COM1, 115200 baud unless a test says otherwise).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cellscreen.h"
#include "emulator/zorp.h"
#include "platform/bios.h"
#include "platform/sim/simmachine.h"
#include "testsupport.h"

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::writeFile("FONT.DAT", testsupport::testFont());
    testsupport::writeFile("ZORP.DAT", std::vector<BYTE>{0, 3, 1, 11, 0, 0});
  }

  int run() { return sim.run(zorp::ZORPMAIN); }
  void altX() { sim.typeExtended(SCANALTX); }
  void send(const std::vector<BYTE>& bytes, int port = 0) { sim.sendBytes(port, bytes); }
  void send(const std::string& text, int port = 0) { sim.sendBytes(port, text); }
  std::vector<BYTE> log() const { return testsupport::readFile("ZORP.LOG"); }

  BYTE pixel(int x, int y) const { return VIDEOMEMORY[x + 320 * y]; }
  // The cell shows the glyph of `code` in the text colours, nothing else.
  bool cellShows(int column, int row, int code) const {
    for (int k = 0; k < 6; ++k) {
      for (int b = 0; b < 8; ++b) {
        BYTE want = testsupport::testFontPixel(code, k, b) ? 7 : 0;
        if (pixel(6 * (column - 1) + k, 8 * (row - 1) + b) != want) return false;
      }
    }
    return true;
  }
  bool cellBlank(int column, int row) const {
    for (int k = 0; k < 6; ++k) {
      for (int b = 0; b < 8; ++b) {
        if (pixel(6 * (column - 1) + k, 8 * (row - 1) + b) != 0) return false;
      }
    }
    return true;
  }
  ::testing::AssertionResult rowShows(int row, const std::string& text, int column = 1) const {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!cellShows(column + static_cast<int>(i), row, static_cast<BYTE>(text[i]))) {
        return ::testing::AssertionFailure()
               << "row " << row << " reads \"" << rowText(row) << "\"";
      }
    }
    return ::testing::AssertionSuccess();
  }
  // The row as text: each cell's code, '.' for a blank cell, '?' for anything else.
  std::string rowText(int row) const {
    std::string out;
    for (int column = 1; column <= 53; ++column) {
      char c = cellBlank(column, row) ? '.' : '?';
      for (int code = 32; code < 127 && c == '?'; ++code) {
        if (cellShows(column, row, code)) c = static_cast<char>(code);
      }
      out += c;
    }
    return out;
  }

  testsupport::ScratchDir dir;
  platform::SimMachine sim;
};
