// One fuzz input as one filtering, and the check that every kernel, by
// every way of running the filter, gives the bytes of the plain scan.
// Shared by the fuzz target and by the test that replays the kept inputs,
// so that an input means the same filtering to both.
//
// Layout of an input:
//   byte 0   bit 0: the mode (0 include, 1 exclude);
//            bit 1: the kind of input (0 bytes, 1 a real text);
//            bits 2 to 7, modulo 5: the code page (932, 1252, 65001, 936,
//            1361)
//   byte 2   the block length of the stream check, 2 * value + 1
// Bytes as they are (kind 0):
//   byte 1   the length of the condition (cut short where the input ends)
//   then     the condition, then the source: every byte left.
// A real text (kind 1, support/real_texts.h), made from a recipe:
//   byte 1   which kinds of character the text has most (textMix)
//   bytes 3 to 6: where the condition comes from, its size, the damaged
//            places, the length of the text
//   bytes 7 to 10: the number the text is drawn from, little-endian; bytes past the end
//            of the input are 0.
// Shorter inputs than three bytes are an empty condition and source.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "porone/filter.h"
#include "support/filter_checks.h"
#include "support/real_texts.h"

namespace porone::fuzzing {

// One input as a filtering. A real text is made here and held, and the
// filtering refers to it: take filtering() from an input that stays.
struct FuzzInput {
  testing::Filtering bytes;  // mode, code page, block; the texts of kind 0
  bool made = false;
  testing::RealFiltering real;

  testing::Filtering filtering() const {
    testing::Filtering f = bytes;
    if (made) {
      f.condition = real.condition;
      f.source = real.source;
    }
    return f;
  }
};

inline FuzzInput DecodeFuzzInput(const std::uint8_t* data, std::size_t size) {
  static constexpr CodePage kCodePages[] = {932, 1252, 65001, 936, 1361};
  FuzzInput in;
  testing::Filtering& c = in.bytes;
  if (size < 3) return in;
  c.mode = (data[0] & 1) ? FilterMode::Exclude : FilterMode::Include;
  c.codePage = kCodePages[(data[0] >> 2) % 5];
  c.block = 2 * std::size_t{data[2]} + 1;
  if (data[0] & 2) {
    auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    const testing::RealRecipe recipe{
        .draw = std::uint32_t{at(7)} | (std::uint32_t{at(8)} << 8) |
                (std::uint32_t{at(9)} << 16) | (std::uint32_t{at(10)} << 24),
        .textMix = data[1],
        .conditionFrom = at(3),
        .conditionSize = at(4),
        .damage = at(5),
        .length = at(6)};
    in.made = true;
    in.real = testing::MakeRealFiltering(recipe, c.codePage);
    return in;
  }
  const auto* text = reinterpret_cast<const char*>(data + 3);
  const std::size_t rest = size - 3;
  const std::size_t conditionLength = std::min<std::size_t>(data[1], rest);
  c.condition = std::string_view(text, conditionLength);
  c.source = std::string_view(text + conditionLength, rest - conditionLength);
  return in;
}

// Empty where every kernel this processor runs agrees with the plain scan,
// else the first difference. Leaves the kernel in use as it was.
inline std::string CompareWithPlainScan(const testing::Filtering& c) {
  return testing::DifferenceByEveryKernel(
      [&] { return testing::DifferenceFromPlainScan(c); });
}

}  // namespace porone::fuzzing
