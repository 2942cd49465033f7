// One fuzz input as one filtering, and the check that every way of running
// the filter gives the bytes of the plain scan. Shared by the fuzz target
// and by the test that replays the kept inputs, so that an input means the
// same filtering to both.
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
#include "porone/filter_kernel.h"
#include "support/described_scan.h"

namespace porone::fuzzing {

struct FuzzCase {
  CodePage codePage = kCodePageShiftJis;
  FilterMode mode = FilterMode::Include;
  std::size_t block = 1;
  std::string_view condition;
  std::string_view source;
};

inline FuzzCase DecodeFuzzInput(const std::uint8_t* data, std::size_t size) {
  static constexpr CodePage kCodePages[] = {932, 1252, 65001, 936, 1361};
  FuzzCase c;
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

inline std::string Hex(std::string_view bytes) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

// What the filter gives by one way of running it, next to the plain scan.
// Empty when they agree, else a description of the difference.
inline std::string Difference(const char* how, const std::string& actual,
                              const std::string& expected, const FuzzCase& c) {
  if (actual == expected) return {};
  return std::string(how) + " differs from the plain scan\n  code page " +
         std::to_string(c.codePage) + ", " +
         (c.mode == FilterMode::Include ? "include" : "exclude") +
         ", stream blocks of " + std::to_string(c.block) + "\n  condition " +
         Hex(c.condition) + "\n  source    " + Hex(c.source) +
         "\n  expected  " + Hex(expected) + "\n  actual    " + Hex(actual);
}

inline std::string Streamed(const Filter& filter, std::string_view text,
                            std::size_t block) {
  StreamFilter stream(filter);
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += block) {
    stream.Feed(text.substr(at, block), out);
  }
  stream.Finish(out);
  return out;
}

// Every kernel this processor runs, through FilterText, a compiled Filter
// and a stream, against the plain scan. Leaves the kernel in use as it was.
inline std::string CompareWithPlainScan(const FuzzCase& c) {
  using detail::Kernel;
  const std::string expected =
      testing::DescribedScan(c.source, c.condition, c.mode, c.codePage);
  const Kernel before = detail::KernelInUse();
  std::string difference;
  for (const Kernel kernel : detail::kAllKernels) {
    if (!detail::UseKernel(kernel)) continue;
    const std::string name = std::string(" (") + detail::KernelName(kernel) + ")";
    const Filter filter(c.condition, c.mode, c.codePage);
    difference = Difference(
        ("FilterText" + name).c_str(),
        FilterText(c.source, c.condition, c.mode, c.codePage), expected, c);
    if (difference.empty()) {
      difference = Difference(("Filter" + name).c_str(), filter(c.source),
                              expected, c);
    }
    if (difference.empty()) {
      difference = Difference(("StreamFilter" + name).c_str(),
                              Streamed(filter, c.source, c.block), expected, c);
    }
    if (!difference.empty()) break;
  }
  detail::UseKernel(before);
  return difference;
}

}  // namespace porone::fuzzing
