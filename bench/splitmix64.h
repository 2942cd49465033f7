// The benchmarks' random numbers: splitmix64, small, fast, and the same
// numbers with every compiler, so that every run makes the same texts.
#pragma once

#include <cstdint>

namespace porone::bench {

class Random {
 public:
  explicit Random(std::uint64_t state) : state_(state) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number below n, from the high half of the next number.
  unsigned Below(unsigned n) {
    return static_cast<unsigned>((Next() >> 32) * n >> 32);
  }

 private:
  std::uint64_t state_;
};

}  // namespace porone::bench
