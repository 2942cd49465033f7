// The bit arithmetic the block kernels of every instruction set share: one
// bit per byte of a 64-byte block, bit i for byte i. Plain integer code, so
// that a kernel built for any target inlines it.
#pragma once

#include <cstdint>
#include <cstring>

namespace porone::detail::blocks {

inline constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;

// Given the bytes of a block that start a two-byte unit when a unit starts
// there, the bytes that are the second byte of such a unit. `carry` says
// whether the first byte of this block is one (the block before ended with
// the first byte of a pair) and is set for the next block.
//
// A run of such bytes pairs up from its first byte, like a run of escape
// characters: the carry of an addition finds where each run ends.
inline std::uint64_t SecondBytes(std::uint64_t starters, std::uint64_t& carry) {
  const std::uint64_t own = starters & ~carry;
  const std::uint64_t follows = (own << 1) | carry;
  const std::uint64_t oddRunStarts = own & ~kEvenBits & ~follows;
  std::uint64_t sum;
  carry = __builtin_add_overflow(oddRunStarts, own, &sum) ? 1 : 0;
  return (kEvenBits ^ (sum << 1)) & follows;
}

// The bytes of the units of `length` bytes that start at the bits of
// `starts`: those in this block, and in `next` those that reach into the
// next one.
struct UnitBytes {
  std::uint64_t here = 0, next = 0;
};

inline UnitBytes BytesOf(std::uint64_t starts, unsigned length) {
  UnitBytes b{starts, 0};
  for (unsigned k = 1; k < length; ++k) {
    b.here |= starts << k;
    b.next |= starts >> (64 - k);
  }
  return b;
}

inline UnitBytes operator|(UnitBytes a, UnitBytes b) {
  return {a.here | b.here, a.next | b.next};
}

// A plain two-byte load: the key of a byte pair in a pair table.
inline unsigned Load16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline unsigned LowestBit(std::uint64_t m) {
  return static_cast<unsigned>(__builtin_ctzll(m | (std::uint64_t{1} << 63)));
}

// Up to this many units of a block are looked up in a loop of fixed
// length, which the processor never guesses wrong.
inline constexpr int kFewLookups = 4;

// The units of a block that start at the bits of `starts` (at most
// kLookups of them) and pass: a bit at the first byte of each, where
// passes(at) says whether the unit at byte `at` passes. Once the starts are
// used up, the rest of the loop looks at byte 63 and drops its answer.
template <int kLookups = kFewLookups, class Passes>
inline std::uint64_t PassingFew(std::uint64_t starts, Passes passes) {
  std::uint64_t pass = 0;
#pragma GCC unroll 4
  for (int k = 0; k < kLookups; ++k) {
    const unsigned at = LowestBit(starts);
    const std::uint64_t left = starts != 0 ? 1 : 0;
    pass |= (std::uint64_t{passes(at)} & left) << at;
    starts &= starts - 1;
  }
  return pass;
}

// The units of a block that start at the bits of `starts` and pass, where
// each half of the block holds at most kMostPerHalf of them: that many
// lookups per half, whatever the count, in two independent chains, which
// the processor never guesses wrong where a loop over the starts would end
// at a different count every block. Once a half's starts are used up, the
// sentinel bits above it make the rest look at a unit of the half again,
// and their answers land above bit 31, where they are dropped. passes(at)
// says whether the unit at byte `at` (0 to 63) passes.
template <int kMostPerHalf, class Passes>
inline std::uint64_t PassingByHalves(std::uint64_t starts, Passes passes) {
  const std::uint64_t sentinel = ~std::uint64_t{0} << 32;
  std::uint64_t m0 = (starts & 0xFFFFFFFFU) | sentinel;
  std::uint64_t m1 = (starts >> 32) | sentinel;
  std::uint64_t pass0 = 0, pass1 = 0;
#pragma GCC unroll 16
  for (int k = 0; k < kMostPerHalf; ++k) {
    const unsigned at0 = LowestBit(m0);
    const unsigned at1 = LowestBit(m1);
    pass0 |= std::uint64_t{passes(at0 & 31)} << at0;
    pass1 |= std::uint64_t{passes(32 + (at1 & 31))} << at1;
    m0 &= m0 - 1;
    m1 &= m1 - 1;
  }
  return (pass0 & 0xFFFFFFFFU) | (pass1 << 32);
}

}  // namespace porone::detail::blocks
