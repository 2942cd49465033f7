// One fuzz input as one filtering, and the check that every kernel, by
// every way of running the filter, gives the bytes of the plain scan.
// Shared by the fuzz target and by the test that replays the kept inputs,
// so that an input means the same filtering to both.
//
// Layout of an input:
//   byte 0   bit 0: the mode (0 include, 1 exclude);
//            the rest, modulo 5: the code page (932, 1252, 65001, 936, 1361)
//   byte 1   the length of the condition (cut short where the input ends)
//   byte 2   the block length of the stream check, 2 * value + 1
//   then     the condition, then the source: every byte left.
// Shorter inputs than three bytes are an empty condition and source.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "porone/filter.h"
#include "support/filter_checks.h"

namespace porone::fuzzing {

inline testing::Filtering DecodeFuzzInput(const std::uint8_t* data,
                                          std::size_t size) {
  static constexpr CodePage kCodePages[] = {932, 1252, 65001, 936, 1361};
  testing::Filtering c;
  if (size < 3) return c;
  c.mode = (data[0] & 1) ? FilterMode::Exclude : FilterMode::Include;
  c.codePage = kCodePages[(data[0] >> 1) % 5];
  c.block = 2 * std::size_t{data[2]} + 1;
  const auto* text = reinterpret_cast<const char*>(data + 3);
  const std::size_t rest = size - 3;
  const std::size_t conditionLength = std::min<std::size_t>(data[1], rest);
  c.condition = std::string_view(text, conditionLength);
  c.source = std::string_view(text + conditionLength, rest - conditionLength);
  return c;
}

// Empty where every kernel this processor runs agrees with the plain scan,
// else the first difference. Leaves the kernel in use as it was.
inline std::string CompareWithPlainScan(const testing::Filtering& c) {
  return testing::DifferenceByEveryKernel(
      [&] { return testing::DifferenceFromPlainScan(c); });
}

}  // namespace porone::fuzzing
