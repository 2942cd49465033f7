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

// For each 8-bit mask, the shuffle that moves the bytes of an 8-byte word
// whose bits are set to its front, in order: a byte shuffle packs a word
// in one step on every processor, where a bit extract (PEXT) is fast on
// some and takes hundreds of cycles on others.
inline constexpr std::array<std::uint64_t, 256> kPackShuffles = [] {
  std::array<std::uint64_t, 256> shuffles{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned to = 0;
    for (unsigned b = 0; b < 8; ++b) {
      if (m & (1U << b)) shuffles[m] |= std::uint64_t{b} << (8 * to++);
    }
  }
  return shuffles;
}();

class Staging {
 public:
  explicit Staging(std::string& out) : out_(out), w_(buffer_) {}

  // Appends the bytes of the block at `src` whose bits are set in `keep`.
  //
  // Where nearly every block passes whole or not at all (a text that the
  // condition hardly touches), a test for those two cases copies a whole
  // block with two stores, or skips it; where they alternate with mixed
  // blocks, the test guesses wrong so often that the same eight packing
  // steps for every block are cheaper. Which of the two applies is decided
  // afresh every 64 blocks, from the 64 before: the test pays where three
  // blocks in four or more pass whole or not at all.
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
        const __m128i word =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 8 * k));
        const __m128i shuffle = _mm_cvtsi64_si128(
            static_cast<long long>(kPackShuffles[m]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(w),
                         _mm_shuffle_epi8(word, shuffle));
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
