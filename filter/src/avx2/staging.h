// The staging buffer of the AVX2 kernels: the passing bytes of each block
// are gathered in a small buffer that stays in the first level cache, and
// moved to the result a few kilobytes at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vectors.h"

namespace porone::detail::avx2 {

// For each 8-bit mask, the 64-bit mask that has a full byte where the
// 8-bit mask has a bit: what PEXT needs to pick those bytes.
inline constexpr std::array<std::uint64_t, 256> kByteMasks = [] {
  std::array<std::uint64_t, 256> masks{};
  for (unsigned m = 0; m < 256; ++m) {
    for (unsigned b = 0; b < 8; ++b) {
      if (m & (1U << b)) masks[m] |= std::uint64_t{0xFF} << (8 * b);
    }
  }
  return masks;
}();

class Staging {
 public:
  explicit Staging(std::string& out) : out_(out), w_(buffer_) {}

  // Appends the bytes of the block at `src` whose bits are set in `keep`.
  //
  // Where nearly every block passes whole or not at all (a text that the
  // condition hardly touches), a test for those two cases skips the work;
  // where they alternate with mixed blocks, the test guesses wrong so often
  // that the same eight extracts for every block are cheaper. Which of the
  // two applies is decided afresh every 64 blocks, from the 64 before: the
  // test pays where three blocks in four or more pass whole or not at all.
  AVX2_INLINE void Put(const Byte* src, const Block& bytes,
                       std::uint64_t keep) {
    // A local copy of the write position: the stores below go through a
    // char pointer, which may alias anything, and would otherwise make the
    // compiler reload the member after each of them.
    char* w = w_;
    const bool whole = keep == ~std::uint64_t{0};
    if (wholeOrNothing_ && (whole || keep == 0)) {
      if (whole) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), bytes.lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + 32), bytes.hi);
        w += kBlock;
      }
    } else {
#pragma GCC unroll 8
      for (unsigned k = 0; k < 8; ++k) {
        const unsigned m = static_cast<unsigned>(keep >> (8 * k)) & 0xFF;
        std::uint64_t word;
        std::memcpy(&word, src + 8 * k, 8);
        const std::uint64_t packed = _pext_u64(word, kByteMasks[m]);
        std::memcpy(w, &packed, 8);
        w += _mm_popcnt_u32(m);
      }
    }
    w_ = w;
    uniform_ += (whole || keep == 0) ? 1 : 0;
    if (++blocks_ == 64) {
      wholeOrNothing_ = uniform_ >= 48;
      blocks_ = 0;
      uniform_ = 0;
    }
    if (w >= buffer_ + kSize) Flush();
  }

  // Single bytes, for a unit that runs past the last block.
  void PutBytes(const Byte* src, std::size_t n) {
    std::memcpy(w_, src, n);
    w_ += n;
  }

  void Flush() {
    out_.append(buffer_, static_cast<std::size_t>(w_ - buffer_));
    w_ = buffer_;
  }

 private:
  static constexpr std::size_t kSize = 4096;
  std::string& out_;
  char* w_;
  bool wholeOrNothing_ = false;
  unsigned blocks_ = 0;   // blocks since the last decision
  unsigned uniform_ = 0;  // ...of them passing whole or not at all
  // Room for one more block, whose last store writes 8 bytes.
  alignas(64) char buffer_[kSize + kBlock + 8];
};

}  // namespace porone::detail::avx2
