// What the build's generators of class tables share: a table of code points
// written as a C++ array for char_classes.cpp to include.
#pragma once

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <vector>

namespace porone::generate {

// Writes `table`, sorted and each code point once, as
// "inline constexpr char32_t NAME[] = {...};".
inline void WriteCodePoints(std::ostream& out, std::string_view name,
                            std::vector<unsigned long> table) {
  std::sort(table.begin(), table.end());
  table.erase(std::unique(table.begin(), table.end()), table.end());
  out << "inline constexpr char32_t " << name << "[] = {";
  for (std::size_t k = 0; k < table.size(); ++k) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%lX,", table[k]);
    out << (k % 12 == 0 ? "\n   " : "") << ' ' << hex;
  }
  out << "\n};\n";
}

}  // namespace porone::generate
