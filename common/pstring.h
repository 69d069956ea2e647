// Length-counted strings with a fixed maximum length; a longer value keeps its first
// characters.
#pragma once
#include <cstddef>
#include <string_view>

#include "platform/types.h"

namespace common {

template <std::size_t N>
struct PSTRING {
  static_assert(N <= 255);
  BYTE LEN = 0;
  char DATA[N] = {};

  constexpr PSTRING() = default;
  constexpr PSTRING(std::string_view s) { *this = s; }  // NOLINT: reads like a Pascal assignment
  constexpr PSTRING& operator=(std::string_view s) {
    LEN = 0;
    for (char c : s) APPEND(c);
    return *this;
  }
  constexpr void APPEND(char c) {
    if (LEN < N) DATA[LEN++] = c;
  }
  constexpr std::string_view VIEW() const { return {DATA, LEN}; }
  constexpr operator std::string_view() const { return VIEW(); }  // NOLINT
  constexpr bool operator==(const PSTRING& other) const { return VIEW() == other.VIEW(); }
};

}  // namespace common
