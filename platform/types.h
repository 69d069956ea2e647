// Machine word sizes the programs are written for.
#pragma once
#include <cstdint>

using BYTE = std::uint8_t;
using CHAR = std::uint8_t;
using WORD = std::uint16_t;
using INTEGER = std::int16_t;
using LONGINT = std::int32_t;
