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

// Below this many runs of kept bytes in a block, each run is copied whole;
// above it, the block is packed eight bytes at a time.
inline constexpr int kFewRuns = 4;

class Staging {
 public:
  explicit Staging(std::string& out) : out_(out), w_(buffer_) {}

  // Appends the bytes of the block at `src` whose bits are set in `keep`.
  // Reads up to a block past the end of the block (kLookAhead).
  //
  // A block that the condition hardly touches has one or a few runs of
  // kept bytes: each is copied with one 64-byte store from where it
  // starts, the next one overwriting what the last one wrote past its end.
  // A block with many (a condition that hits every few bytes) is packed
  // eight bytes at a time, the same eight steps whatever it holds.
  AVX2_INLINE void Put(const Byte* src, std::uint64_t keep) {
    // A local copy of the write position: the stores below go through a
    // char pointer, which may alias anything, and would otherwise make the
    // compiler reload the member after each of them.
    char* w = w_;
    if (_mm_popcnt_u64(keep & ~(keep << 1)) <= kFewRuns) {
      for (std::uint64_t rest = keep; rest != 0;) {
        const unsigned at = static_cast<unsigned>(_tzcnt_u64(rest));
        const Block run = Load(src + at);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), run.lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + 32), run.hi);
        // Adding the lowest bit of the run clears the run.
        const std::uint64_t cleared = rest & (rest + (rest & (0 - rest)));
        w += _mm_popcnt_u64(rest ^ cleared);
        rest = cleared;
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
  // Room for one more block, whose last store may start a block minus one
  // byte in and write a whole block.
  alignas(64) char buffer_[kSize + 2 * kBlock];
};

}  // namespace porone::detail::avx2
