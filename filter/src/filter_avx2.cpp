// The block kernel: 64 source bytes at a time.
//
// Cutting a text into units one at a time is a chain: where a unit ends
// depends on where the one before it began. Here the chain is broken per
// block. Vector compares give, for all 64 bytes at once, which bytes could
// start a longer unit; a little carry arithmetic then tells which of them
// really do (a run of two-byte starters pairs up from its first byte, like
// a run of escape characters), and from then on every unit of the block is
// known and the lookups of the block are independent of each other. The
// passing bytes are gathered with one bit mask per block.
//
// Only the functions marked AVX2_FN use AVX2 and BMI2; the rest of the
// program is built for the plain x86-64 instruction set, and the kernel is
// only called after the processor has been asked (Avx2KernelRuns).
#include <array>
#include <cstdint>
#include <cstring>

#include "kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PORONE_HAVE_AVX2_KERNEL 1
#include <immintrin.h>
#else
#define PORONE_HAVE_AVX2_KERNEL 0
#endif

namespace porone::detail {

#if PORONE_HAVE_AVX2_KERNEL

#define AVX2_FN __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define AVX2_INLINE \
  __attribute__((target("avx2,bmi,bmi2,popcnt"), always_inline)) inline

namespace {

using Byte = unsigned char;

constexpr std::ptrdiff_t kBlock = 64;
// Bytes past the end of a block that its work may read: the units starting
// in it take at most four along (a CR with a four-byte sequence after it),
// vectors start up to three bytes in, and the fixed-length lookup loops
// read up to 14 bytes on.
constexpr std::ptrdiff_t kLookAhead = 16;

constexpr std::uint64_t kEvenBits = 0x5555555555555555ULL;

// For each 8-bit mask, the 64-bit mask that has a full byte where the
// 8-bit mask has a bit: what PEXT needs to pick those bytes.
constexpr std::array<std::uint64_t, 256> kByteMasks = [] {
  std::array<std::uint64_t, 256> masks{};
  for (unsigned m = 0; m < 256; ++m) {
    for (unsigned b = 0; b < 8; ++b) {
      if (m & (1U << b)) masks[m] |= std::uint64_t{0xFF} << (8 * b);
    }
  }
  return masks;
}();

struct Block {
  __m256i lo, hi;
};

AVX2_INLINE Block Load(const Byte* p) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
}

AVX2_INLINE std::uint64_t Bits(__m256i lo, __m256i hi) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))} |
         (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))}
          << 32);
}

// Tests 32 bytes at once against a set of byte values (NibbleRows).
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

AVX2_INLINE Nibbles Split(__m256i x) {
  const __m256i fifteen = _mm256_set1_epi8(15);
  const __m256i bitOf = _mm256_setr_epi8(
      1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
      1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), fifteen);
  return {x, _mm256_and_si256(x, fifteen), _mm256_shuffle_epi8(bitOf, high)};
}

AVX2_INLINE __m256i Member(const ByteSetTest& set, const Nibbles& n) {
  const __m256i lowRow = _mm256_shuffle_epi8(set.low, n.low);
  const __m256i highRow = _mm256_shuffle_epi8(set.high, n.low);
  // The top bit of each byte picks the row of high nibbles 8 to 15.
  const __m256i row = _mm256_blendv_epi8(lowRow, highRow, n.x);
  return _mm256_cmpeq_epi8(_mm256_and_si256(row, n.highBit), n.highBit);
}

AVX2_INLINE __m256i Splat(unsigned byte) {
  return _mm256_set1_epi8(static_cast<char>(byte));
}

// The bytes first..last: x - first <= last - first, unsigned.
AVX2_INLINE __m256i InRange(__m256i x, unsigned first, unsigned last) {
  const __m256i shifted = _mm256_sub_epi8(x, Splat(first));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, Splat(last - first)),
                           shifted);
}

// 0x80 to 0xBF are the only bytes below 0xC0 as signed bytes.
AVX2_INLINE __m256i Continuation(__m256i x) {
  return _mm256_cmpgt_epi8(Splat(0xC0), x);
}

// Whether `second`, the byte after `lead`, is one that lead allows in a
// well-formed sequence: 0xA0 to 0xBF after E0, 0x80 to 0x9F after ED, 0x90
// to 0xBF after F0, 0x80 to 0x8F after F4, 0x80 to 0xBF after the others.
// Whether `lead` is a lead byte at all is asked separately.
AVX2_INLINE __m256i SecondByteFits(__m256i lead, __m256i second) {
  const __m256i lowest = _mm256_or_si256(
      Splat(0x80),
      _mm256_or_si256(
          _mm256_and_si256(_mm256_cmpeq_epi8(lead, Splat(0xE0)), Splat(0x20)),
          _mm256_and_si256(_mm256_cmpeq_epi8(lead, Splat(0xF0)), Splat(0x10))));
  const __m256i highest = _mm256_andnot_si256(
      _mm256_or_si256(
          _mm256_and_si256(_mm256_cmpeq_epi8(lead, Splat(0xED)), Splat(0x20)),
          _mm256_and_si256(_mm256_cmpeq_epi8(lead, Splat(0xF4)), Splat(0x30))),
      Splat(0xBF));
  return _mm256_and_si256(
      _mm256_cmpeq_epi8(_mm256_max_epu8(second, lowest), second),
      _mm256_cmpeq_epi8(_mm256_min_epu8(second, highest), second));
}

// Where the well-formed sequences of two, three and four bytes start among
// 32 bytes `x`, given the bytes one, two and three places on.
struct SequenceStarts {
  __m256i two, three, four;
};

AVX2_INLINE SequenceStarts StartsOfHalf(__m256i x, __m256i next1, __m256i next2,
                                        __m256i next3) {
  // The lead byte and the byte after it (which rules out overlong forms,
  // surrogates and code points above U+10FFFF), then the continuation
  // bytes a longer sequence needs.
  const __m256i fits = SecondByteFits(x, next1);
  const __m256i fitsThree = _mm256_and_si256(fits, Continuation(next2));
  const __m256i fitsFour = _mm256_and_si256(fitsThree, Continuation(next3));
  return {_mm256_and_si256(fits, InRange(x, 0xC2, 0xDF)),
          _mm256_and_si256(fitsThree, InRange(x, 0xE0, 0xEF)),
          _mm256_and_si256(fitsFour, InRange(x, 0xF0, 0xF4))};
}

// The bytes that make a block take the long way through StartsOfHalf: the
// leads of two- and four-byte sequences, bytes that lead nothing (C0, C1,
// F5 to FF), and the three-byte leads E0 and ED, which narrow the range of
// their second byte.
NibbleRows UnusualLeads() {
  std::array<bool, 256> set{};
  for (unsigned b = 0xC0; b <= 0xFF; ++b) set[b] = b < 0xE1 || b >= 0xF0;
  set[0xED] = true;
  return NibbleRows::Of(set);
}

// The three-byte sequences among 32 bytes `x` where none of them is an
// unusual lead (UnusualLeads): a lead E1 to EF, ED aside, followed by two
// continuation bytes.
AVX2_INLINE __m256i UsualThreeStarts(__m256i x, __m256i next1, __m256i next2) {
  const __m256i lead =
      _mm256_cmpeq_epi8(_mm256_and_si256(x, Splat(0xF0)), Splat(0xE0));
  return _mm256_and_si256(
      lead, _mm256_and_si256(Continuation(next1), Continuation(next2)));
}

// Given the bytes of a block that start a two-byte unit when a unit starts
// there, the bytes that are the second byte of such a unit. `carry` says
// whether the first byte of this block is one (the block before ended with
// the first byte of a pair) and is set for the next block.
inline std::uint64_t SecondBytes(std::uint64_t starters, std::uint64_t& carry) {
  const std::uint64_t own = starters & ~carry;
  const std::uint64_t follows = (own << 1) | carry;
  const std::uint64_t oddRunStarts = own & ~kEvenBits & ~follows;
  std::uint64_t sum;
  carry = __builtin_add_overflow(oddRunStarts, own, &sum) ? 1 : 0;
  return (kEvenBits ^ (sum << 1)) & follows;
}

// The high half of `unit << at` taken as 128 bits: the bytes of a unit that
// reach into the next block.
inline std::uint64_t Spill(std::uint64_t unit, unsigned at) {
  return (unit >> 1) >> (63 - at);
}

// Passing bytes are gathered in a small buffer that stays in the first
// level cache, and moved to the result a few kilobytes at a time.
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

AVX2_INLINE unsigned Load16(const Byte* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

AVX2_INLINE std::uint32_t Load32(const Byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Below this many units of one kind in a block, a loop over just those
// units is cheapest; above it, a loop whose length the processor cannot
// predict costs more than it saves.
constexpr int kFewUnits = 8;

// The two-byte units of a text full of double-byte characters that pass:
// a bit at the first byte of each, `pairs` marking where they start. The
// pair at every byte is looked up, wherever a pair starts or not, and the
// answers kept where one does: sixty-four lookups without a branch cost
// less than a loop over the pairs whose length the processor cannot guess.
AVX2_INLINE std::uint64_t PassingPairs(const Byte* p, std::uint64_t pairs,
                                       const std::uint8_t* passPair) {
  std::uint64_t acc[8] = {};
#pragma GCC unroll 8
  for (unsigned at = 0; at < 64; at += 8) {
#pragma GCC unroll 8
    for (unsigned j = 0; j < 8; ++j) {
      acc[j] |= std::uint64_t{passPair[Load16(p + at + j)]} << (at + j);
    }
  }
  return (acc[0] | acc[1] | acc[2] | acc[3] | acc[4] | acc[5] | acc[6] |
          acc[7]) &
         pairs;
}

AVX2_INLINE unsigned ThreeByteKey(const Byte* p) {
  return static_cast<unsigned>(_pext_u32(Load32(p), 0x003F3F0FU));
}

AVX2_INLINE std::uint64_t PassingThrees(const Byte* p, std::uint64_t starts,
                                        const std::uint8_t* passBmp) {
  std::uint64_t pass = 0;
  if (_mm_popcnt_u64(starts) <= kFewUnits) {
    for (std::uint64_t m = starts; m != 0; m = _blsr_u64(m)) {
      const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
      pass |= std::uint64_t{passBmp[ThreeByteKey(p + at)]} << at;
    }
    return pass;
  }
  // Text full of three-byte sequences: each half of the block holds at
  // most eleven, so eleven lookups per half, whatever the count, in two
  // independent chains. Once a half's starts are used up, the sentinel
  // bits above it make the rest look at bytes past the half, and their
  // answers land above bit 31, where they are dropped.
  const std::uint64_t sentinel = ~std::uint64_t{0} << 32;
  std::uint64_t m0 = (starts & 0xFFFFFFFFU) | sentinel;
  std::uint64_t m1 = (starts >> 32) | sentinel;
  std::uint64_t pass0 = 0, pass1 = 0;
#pragma GCC unroll 11
  for (int k = 0; k < 11; ++k) {
    const unsigned at0 = static_cast<unsigned>(_tzcnt_u64(m0));
    const unsigned at1 = static_cast<unsigned>(_tzcnt_u64(m1));
    pass0 |= std::uint64_t{passBmp[ThreeByteKey(p + at0)]} << at0;
    pass1 |= std::uint64_t{passBmp[ThreeByteKey(p + 32 + at1)]} << at1;
    m0 = _blsr_u64(m0);
    m1 = _blsr_u64(m1);
  }
  return (pass0 & 0xFFFFFFFFU) | (pass1 << 32);
}

// Double-byte and single-byte code pages: a starter (a lead byte or CR)
// at the start of a unit takes the next byte along.
AVX2_FN const Byte* PairBlocks(const ConditionTable& table, const Byte* p,
                               const Byte* stop, const Byte* end,
                               std::string& out) {
  const ByteSetTest starterSet(table.starterRows());
  const ByteSetTest passOneSet(table.passOneRows());
  const std::uint8_t* passPair = table.passPairTable();
  const unsigned char crLf[2] = {0x0D, 0x0A};
  const std::uint64_t ifCrLfPasses =
      table.Passes(crLf, 2) ? ~std::uint64_t{0} : 0;
  const __m256i cr = Splat(0x0D);
  const __m256i lf = Splat(0x0A);
  Staging staging(out);
  std::uint64_t secondCarry = 0;  // the first byte is a pair's second byte
  std::uint64_t keepCarry = 0;    // ...and that pair passes
  while (stop - p >= kBlock && end - p >= kBlock + kLookAhead) {
    const Block bytes = Load(p);
    const Nibbles lo = Split(bytes.lo), hi = Split(bytes.hi);
    const std::uint64_t starters =
        Bits(Member(starterSet, lo), Member(starterSet, hi));
    const std::uint64_t passOne =
        Bits(Member(passOneSet, lo), Member(passOneSet, hi));

    const std::uint64_t seconds = SecondBytes(starters, secondCarry);
    const std::uint64_t pairs = starters & ~seconds;
    std::uint64_t passPairs = 0;
    if (_mm_popcnt_u64(pairs) <= kFewUnits) {
      // Few pairs, most of them often CR LF, which ends every line:
      // deciding all of a block's at once leaves most blocks of such a
      // text no pair to look up, and their loop nothing to guess.
      const Block next1 = Load(p + 1);
      const std::uint64_t crLfs = pairs &
                                  Bits(_mm256_cmpeq_epi8(bytes.lo, cr),
                                       _mm256_cmpeq_epi8(bytes.hi, cr)) &
                                  Bits(_mm256_cmpeq_epi8(next1.lo, lf),
                                       _mm256_cmpeq_epi8(next1.hi, lf));
      passPairs = crLfs & ifCrLfPasses;
      for (std::uint64_t m = pairs & ~crLfs; m != 0; m = _blsr_u64(m)) {
        const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
        passPairs |= std::uint64_t{passPair[Load16(p + at)]} << at;
      }
    } else {
      passPairs = PassingPairs(p, pairs, passPair);
    }
    const std::uint64_t keep = (passOne & ~starters & ~seconds) | passPairs |
                               (passPairs << 1) | keepCarry;
    keepCarry = passPairs >> 63;
    staging.Put(p, bytes, keep);
    p += kBlock;
  }
  if (secondCarry) {
    if (keepCarry) staging.PutBytes(p, 1);
    ++p;
  }
  staging.Flush();
  return p;
}

// UTF-8: a well-formed sequence is a unit, every other byte a unit alone,
// and a CR takes the unit after it along.
AVX2_FN const Byte* Utf8Blocks(const ConditionTable& table, const Byte* p,
                               const Byte* stop, const Byte* end,
                               std::string& out) {
  static const NibbleRows unusualRows = UnusualLeads();
  const ByteSetTest passOneSet(table.passOneRows());
  const ByteSetTest unusualSet(unusualRows);
  const std::uint8_t* passPair = table.passPairTable();
  const std::uint8_t* passBmp = table.passBmpTable();
  const unsigned char crLf[2] = {0x0D, 0x0A};
  const std::uint64_t ifCrLfPasses =
      table.Passes(crLf, 2) ? ~std::uint64_t{0} : 0;
  const __m256i cr = Splat(0x0D);
  const __m256i lf = Splat(0x0A);
  Staging staging(out);
  std::uint64_t coverCarry = 0;  // bytes of the next block inside sequences
  std::uint64_t crCarry = 0;     // the next block starts with a CR's unit
  std::uint64_t keepCarry = 0;   // bytes of the next block that pass
  std::uint64_t spillCarry = 0;  // bytes of the next block in earlier units

  while (stop - p >= kBlock && end - p >= kBlock + kLookAhead) {
    const Block bytes = Load(p);
    const Nibbles lo = Split(bytes.lo), hi = Split(bytes.hi);
    const std::uint64_t passOne =
        Bits(Member(passOneSet, lo), Member(passOneSet, hi));
    const std::uint64_t crs =
        Bits(_mm256_cmpeq_epi8(bytes.lo, cr), _mm256_cmpeq_epi8(bytes.hi, cr));
    const std::uint64_t high = Bits(bytes.lo, bytes.hi);  // bytes >= 0x80
    const Block next1 = Load(p + 1);

    std::uint64_t seq2 = 0, seq3 = 0, seq4 = 0;
    if (high != 0) {
      const Block next2 = Load(p + 2);
      if (Bits(Member(unusualSet, lo), Member(unusualSet, hi)) == 0) {
        // Only leads of three-byte sequences whose second byte may be
        // any continuation byte: the usual case in Japanese text.
        seq3 = Bits(UsualThreeStarts(bytes.lo, next1.lo, next2.lo),
                    UsualThreeStarts(bytes.hi, next1.hi, next2.hi));
      } else {
        const Block next3 = Load(p + 3);
        const SequenceStarts lo =
            StartsOfHalf(bytes.lo, next1.lo, next2.lo, next3.lo);
        const SequenceStarts hi =
            StartsOfHalf(bytes.hi, next1.hi, next2.hi, next3.hi);
        seq2 = Bits(lo.two, hi.two);
        seq3 = Bits(lo.three, hi.three);
        seq4 = Bits(lo.four, hi.four);
      }
    }
    const std::uint64_t seqStarts = seq2 | seq3 | seq4;
    const std::uint64_t longStarts = seq3 | seq4;
    const std::uint64_t covered =
        (seqStarts << 1) | (longStarts << 2) | (seq4 << 3) | coverCarry;
    coverCarry = (seqStarts >> 63) | (longStarts >> 62) | (seq4 >> 61);

    // A sequence right after a CR that starts a unit belongs to the CR.
    const std::uint64_t afterCr = SecondBytes(crs, crCarry);
    const std::uint64_t crStarts = crs & ~afterCr;

    std::uint64_t keep =
        (passOne & ~covered & ~afterCr & ~crs & ~seqStarts) | keepCarry;
    std::uint64_t keepNext = 0, spillNext = 0;

    const std::uint64_t threes = seq3 & ~afterCr;
    if (threes != 0) {
      const std::uint64_t pass = PassingThrees(p, threes, passBmp);
      keep |= pass | (pass << 1) | (pass << 2);
      keepNext |= (pass >> 62) | (pass >> 63);
    }
    for (std::uint64_t m = seq2 & ~afterCr; m != 0; m = _blsr_u64(m)) {
      const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
      const std::uint64_t unit = passPair[Load16(p + at)] ? 3U : 0U;
      keep |= unit << at;
      keepNext |= Spill(unit, at);
    }
    for (std::uint64_t m = seq4 & ~afterCr; m != 0; m = _blsr_u64(m)) {
      const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
      const std::uint64_t unit = table.PassesLonger(p + at, 4) ? 15U : 0U;
      keep |= unit << at;
      keepNext |= Spill(unit, at);
    }
    // CR LF, which stands at the end of every line, is decided for all of
    // them at once; a CR before anything else, or on the last byte of the
    // block, is rare and looked up one at a time.
    const std::uint64_t crLfs =
        crStarts &
        Bits(_mm256_cmpeq_epi8(next1.lo, lf), _mm256_cmpeq_epi8(next1.hi, lf)) &
        ~(std::uint64_t{1} << 63);
    keep |= (crLfs | (crLfs << 1)) & ifCrLfPasses;
    for (std::uint64_t m = crStarts & ~crLfs; m != 0; m = _blsr_u64(m)) {
      const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
      const std::size_t length = 1 + Utf8SequenceLength(p + at + 1, end);
      const std::uint64_t bytesOf = (std::uint64_t{1} << length) - 1;
      const std::uint64_t unit = table.Passes(p + at, length) ? bytesOf : 0U;
      keep |= unit << at;
      keepNext |= Spill(unit, at);
      spillNext |= Spill(bytesOf, at);
    }
    spillCarry = spillNext | coverCarry;
    keepCarry = keepNext;
    staging.Put(p, bytes, keep);
    p += kBlock;
  }
  // The unit that runs past the last block is decided already; its bytes
  // there are the first ones in spillCarry.
  const auto reach = static_cast<std::size_t>(_tzcnt_u64(~spillCarry));
  if (keepCarry) staging.PutBytes(p, reach);
  p += reach;
  staging.Flush();
  return p;
}

}  // namespace

const unsigned char* FilterBlocksAvx2(const ConditionTable& table,
                                      const unsigned char* p,
                                      const unsigned char* stop,
                                      const unsigned char* end,
                                      std::string& out) {
  return table.cutter().kind == TextKind::Utf8
             ? Utf8Blocks(table, p, stop, end, out)
             : PairBlocks(table, p, stop, end, out);
}

bool Avx2KernelRuns() noexcept {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

#else  // no x86-64 vector kernel in this build

const unsigned char* FilterBlocksAvx2(const ConditionTable&,
                                      const unsigned char* p,
                                      const unsigned char*,
                                      const unsigned char*, std::string&) {
  return p;
}

bool Avx2KernelRuns() noexcept { return false; }

#endif

}  // namespace porone::detail
