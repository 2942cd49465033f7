// One pass of the filter over a text that arrives in blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "porone/filter.h"

namespace porone::cli {

class TextPass {
 public:
  virtual ~TextPass() = default;
  // Appends to `out` what the units complete so far give.
  virtual void Feed(std::string_view block, std::string& out) = 0;
  // Ends the text: appends what its last units give.
  virtual void Finish(std::string& out) = 0;
};

// The passing units, in source order.
class FilterPass final : public TextPass {
 public:
  explicit FilterPass(const Filter& filter) : stream_(filter) {}
  void Feed(std::string_view block, std::string& out) override {
    stream_.Feed(block, out);
  }
  void Finish(std::string& out) override { stream_.Finish(out); }

 private:
  StreamFilter stream_;
};

// Each distinct passing unit once, at its first appearance. A unit passes
// or not whatever stands around it, so the first time a unit is met in the
// source decides it for good: only units never seen before go through the
// filter. What has been seen is kept over all texts of the pass.
class UniquePass final : public TextPass {
 public:
  explicit UniquePass(const Filter& filter);
  void Feed(std::string_view block, std::string& out) override;
  void Finish(std::string& out) override;

 private:
  // Takes the units of `text` that start before `decided`; returns the
  // offset of the first unit left.
  std::size_t TakeUnits(std::string_view text, std::size_t decided,
                        std::string& out);
  // Marks a unit as seen; true the first time.
  bool FirstTime(std::string_view unit);
  bool FirstTime(std::size_t bitIndex) {
    const std::uint64_t bit = std::uint64_t{1} << (bitIndex & 63);
    std::uint64_t& word = seenBits_[bitIndex >> 6];
    const bool first = (word & bit) == 0;
    word |= bit;
    return first;
  }

  const Filter* filter_;
  UnitCutter cut_;
  BlockJoiner joiner_;
  // One bit for every unit the code page can have (UnitCutter::NumberOf),
  // so that what has been seen takes the same memory whatever the text:
  // 8 KiB in a double-byte or single-byte code page, 144 KiB in UTF-8.
  std::vector<std::uint64_t> seenBits_;
};

}  // namespace porone::cli
