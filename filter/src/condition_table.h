// The units of a condition, compiled once so that each source unit is
// looked up in constant time instead of scanning the condition again.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "units.h"

namespace porone::detail {

class ConditionTable {
 public:
  ConditionTable(std::string_view condition, FilterMode mode,
                 CodePage codePage);

  const Cutter& cutter() const noexcept { return cutter_; }
  CodePage codePage() const noexcept { return codePage_; }
  FilterMode mode() const noexcept { return mode_; }
  // An empty condition lets nothing pass, in either mode.
  bool passesNothing() const noexcept { return empty_; }

  bool Listed(const unsigned char* unit, std::size_t length) const {
    switch (length) {
      case 1:
        return one_[unit[0]];
      case 2:
        return TestBit(two_, (unsigned{unit[0]} << 8) | unit[1]);
      default:
        return !longer_.empty() && longer_.contains(Key(unit, length));
    }
  }

  bool Passes(const unsigned char* unit, std::size_t length) const {
    return Listed(unit, length) == (mode_ == FilterMode::Include);
  }

 private:
  static bool TestBit(const std::vector<std::uint64_t>& bits, unsigned i) {
    return (bits[i >> 6] >> (i & 63)) & 1U;
  }
  // Units of three to five bytes, packed with their length so that no two
  // units share a key.
  static std::uint64_t Key(const unsigned char* unit, std::size_t length) {
    std::uint64_t key = length;
    for (std::size_t i = 0; i < length; ++i) key = (key << 8) | unit[i];
    return key;
  }

  Cutter cutter_;
  CodePage codePage_;
  FilterMode mode_;
  bool empty_;
  std::array<bool, 256> one_{};
  std::vector<std::uint64_t> two_;  // a bit for each of the 65536 pairs
  std::unordered_set<std::uint64_t> longer_;
};

}  // namespace porone::detail
