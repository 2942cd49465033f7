// The vector helpers both AVX2 kernels build on: 64-byte blocks, tests of
// their bytes against sets, the carry arithmetic that pairs up two-byte
// units across a block, and the CR LF test.
//
// Only functions marked AVX2_FN or AVX2_INLINE use AVX2 and BMI2; the rest
// of the program is built for the plain x86-64 instruction set, and the
// kernels are only called after the processor has been asked
// (Avx2KernelRuns). Include only where PORONE_HAVE_AVX2_KERNEL is 1.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../block_bits.h"
#include "../condition_table.h"

#define AVX2_FN __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define AVX2_INLINE \
  __attribute__((target("avx2,bmi,bmi2,popcnt"), always_inline)) inline

namespace porone::detail::avx2 {

using Byte = unsigned char;

inline constexpr std::ptrdiff_t kBlock = 64;
// Bytes past the end of a block that its work may read: the units starting
// in it take at most three along (a four-byte sequence on its last byte),
// vectors start up to three bytes in, and the fixed-length lookup loops
// read up to 14 bytes on (with no unit left to look up, at the block's
// end).
inline constexpr std::ptrdiff_t kLookAhead = 16;

// Below this many units of one kind in a block, a loop over just those
// units is cheapest; above it, a loop whose length the processor cannot
// predict costs more than it saves.
inline constexpr int kFewUnits = 8;

// 64 bytes of text, in two vectors.
struct Block {
  __m256i lo, hi;
};

AVX2_INLINE Block Load(const Byte* p) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
}

// One bit per byte of a block, bit i for byte i: the top bit of each byte
// of the two vectors, which is how compares answer (0xFF or 0).
AVX2_INLINE std::uint64_t TopBitMask(__m256i lo, __m256i hi) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))} |
         (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))}
          << 32);
}

AVX2_INLINE __m256i Splat(unsigned byte) {
  return _mm256_set1_epi8(static_cast<char>(byte));
}

// Where the bytes of a block equal `byte`, one bit each.
AVX2_INLINE std::uint64_t BytesEqualTo(const Block& bytes, __m256i byte) {
  return TopBitMask(_mm256_cmpeq_epi8(bytes.lo, byte),
                    _mm256_cmpeq_epi8(bytes.hi, byte));
}

// A set of byte values (NibbleRows) in vectors, for testing 32 bytes
// against it at once.
struct ByteSetTest {
  __m256i low, high;

  AVX2_FN explicit ByteSetTest(const NibbleRows& rows)
      : low(_mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(rows.low.data())))),
        high(_mm256_broadcastsi128_si256(_mm_load_si128(
            reinterpret_cast<const __m128i*>(rows.high.data())))) {}
};

// The nibbles of 32 bytes, split once and shared by several set tests.
struct Nibbles {
  __m256i x;        // the bytes
  __m256i low;      // x & 15
  __m256i highBit;  // 1 << ((x >> 4) & 7)
};

AVX2_INLINE Nibbles SplitNibbles(__m256i x) {
  const __m256i fifteen = _mm256_set1_epi8(15);
  const __m256i bitOf = _mm256_setr_epi8(
      1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
      1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), fifteen);
  return {x, _mm256_and_si256(x, fifteen), _mm256_shuffle_epi8(bitOf, high)};
}

// 0xFF for each of the 32 bytes that is in `set`, 0 for the others.
AVX2_INLINE __m256i InSet(const ByteSetTest& set, const Nibbles& n) {
  const __m256i lowRow = _mm256_shuffle_epi8(set.low, n.low);
  const __m256i highRow = _mm256_shuffle_epi8(set.high, n.low);
  // The top bit of each byte picks the row of high nibbles 8 to 15.
  const __m256i row = _mm256_blendv_epi8(lowRow, highRow, n.x);
  return _mm256_cmpeq_epi8(_mm256_and_si256(row, n.highBit), n.highBit);
}

// The bytes of a block in `set`, one bit each.
AVX2_INLINE std::uint64_t InSetMask(const ByteSetTest& set, const Nibbles& lo,
                                    const Nibbles& hi) {
  return TopBitMask(InSet(set, lo), InSet(set, hi));
}

// The bytes first..last: x - first <= last - first, unsigned.
AVX2_INLINE __m256i InRange(__m256i x, unsigned first, unsigned last) {
  const __m256i shifted = _mm256_sub_epi8(x, Splat(first));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, Splat(last - first)),
                           shifted);
}

// The high half of `unit << at` taken as 128 bits: the bytes of a unit that
// reach into the next block.
inline std::uint64_t Spill(std::uint64_t unit, unsigned at) {
  return (unit >> 1) >> (63 - at);
}

// The bit arithmetic every block kernel shares (block_bits.h).
using blocks::kFewLookups;
using blocks::Load16;
using blocks::PassingByHalves;
using blocks::PassingFew;
using blocks::SecondBytes;

// A few byte pairs (by ConditionTable::PairKey), found at every byte of a
// block at once by compares: two per pair and half block, where a lookup
// per unit would cost a load, a shift and a branch.
class FewPairs {
 public:
  AVX2_FN explicit FewPairs(const std::vector<unsigned>& keys)
      : count_(keys.size() < ConditionTable::kMostComparedPairs
                   ? keys.size()
                   : ConditionTable::kMostComparedPairs) {
    for (std::size_t i = 0; i < count_; ++i) {
      first_[i] = Splat(keys[i] & 0xFF);
      second_[i] = Splat(keys[i] >> 8);
    }
  }

  // The bytes of a block where one of the pairs starts; `next1` is the
  // block one byte on.
  AVX2_INLINE std::uint64_t Starts(const Block& bytes,
                                   const Block& next1) const {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (std::size_t i = 0; i < count_; ++i) {
      lo = _mm256_or_si256(lo, _mm256_and_si256(
                                   _mm256_cmpeq_epi8(bytes.lo, first_[i]),
                                   _mm256_cmpeq_epi8(next1.lo, second_[i])));
      hi = _mm256_or_si256(hi, _mm256_and_si256(
                                   _mm256_cmpeq_epi8(bytes.hi, first_[i]),
                                   _mm256_cmpeq_epi8(next1.hi, second_[i])));
    }
    return TopBitMask(lo, hi);
  }

 private:
  std::size_t count_;
  __m256i first_[ConditionTable::kMostComparedPairs];
  __m256i second_[ConditionTable::kMostComparedPairs];
};

// CR LF, which ends every line, is decided for all of a block's at once,
// whatever the code page: most blocks of a text with few other long units
// then have nothing to look up one at a time.
class CrLfUnits {
 public:
  AVX2_FN explicit CrLfUnits(const ConditionTable& table)
      : cr_(Splat(kCr)), lf_(Splat(0x0A)) {
    const unsigned char crLf[2] = {kCr, 0x0A};
    ifPasses_ = table.Passes(crLf, 2) ? ~std::uint64_t{0} : 0;
  }

  // The CRs of a block, one bit each.
  AVX2_INLINE std::uint64_t Crs(const Block& bytes) const {
    return BytesEqualTo(bytes, cr_);
  }

  // Of the units that start at `starts`, the ones that are CR LF; `next1`
  // is the block one byte on.
  AVX2_INLINE std::uint64_t Among(std::uint64_t starts, const Block& bytes,
                                  const Block& next1) const {
    return starts & Crs(bytes) & BytesEqualTo(next1, lf_);
  }

  // Those of `crLfBits` (bits of CR LF units) that pass: all or none.
  std::uint64_t Passing(std::uint64_t crLfBits) const {
    return crLfBits & ifPasses_;
  }

 private:
  __m256i cr_, lf_;
  std::uint64_t ifPasses_;
};

}  // namespace porone::detail::avx2
