// Bytes as hex, so that a failing comparison of texts shows every byte.
#pragma once

#include <string>
#include <string_view>

namespace porone::testing {

inline std::string Hex(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

}  // namespace porone::testing
