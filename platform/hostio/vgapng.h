// The default VGA palette, and the mode 13h screen written as a PNG in it: for the
// host's screenshots and for tools that draw with the programs' own screen code.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform {

// The default VGA palette, as 0xRRGGBB.
extern const std::array<std::uint32_t, 256> kVgaPalette;

// Writes the graphics screen as an 8-bit indexed PNG with the default VGA palette,
// each pixel `scale` times as wide and high (1 for the 320 x 200 screenshots).
bool writeScreenshot(const char* path, const BYTE* videoMemory, int scale = 1);

// Writes the screenshot to a file of its own: `path` when no file has that name, else the
// first free of NAME-2.png, NAME-3.png ... (`path` becomes the name used). False when no
// file could be made.
bool writeNewScreenshot(std::string& path, const BYTE* videoMemory);

}  // namespace platform
