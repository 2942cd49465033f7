// The AVX2 kernel for UTF-8, 64 source bytes at a time: a well-formed
// sequence is a unit, CR LF is one, every other byte a unit alone.
//
// Vector compares find, for all 64 bytes at once, where the well-formed
// sequences of two, three and four bytes start and which bytes they cover,
// and where CR LF stands. Then every unit of the block is known, its lookups
// are independent of each other, and the passing bytes are gathered with
// one bit mask per block.
#include "../kernels.h"

#if PORONE_HAVE_AVX2_KERNEL

#include <array>
#include <cstdint>

#include "staging.h"
#include "vectors.h"

namespace porone::detail {
namespace {

using avx2::Byte;
using avx2::Splat;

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
  return {_mm256_and_si256(fits, avx2::InRange(x, 0xC2, 0xDF)),
          _mm256_and_si256(fitsThree, avx2::InRange(x, 0xE0, 0xEF)),
          _mm256_and_si256(fitsFour, avx2::InRange(x, 0xF0, 0xF4))};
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

// The bytes of 32 `x` that are E0 to EF and followed, two bytes on
// (`next2`), by a continuation byte.
AVX2_INLINE __m256i ThreeByteLeadsFollowed(__m256i x, __m256i next2) {
  return _mm256_and_si256(
      _mm256_cmpeq_epi8(_mm256_and_si256(x, Splat(0xF0)), Splat(0xE0)),
      Continuation(next2));
}

// The lookups a block of the short way makes, in a loop of fixed length.
inline constexpr int kFewBlockLookups = 2;

inline unsigned ThreeByteKey(const Byte* p) {
  return ConditionTable::Utf8ThreeByteKey(p);
}

AVX2_INLINE std::uint64_t PassingThrees(const Byte* p, std::uint64_t starts,
                                        const std::uint8_t* passBmp) {
  std::uint64_t pass = 0;
  if (_mm_popcnt_u64(starts) <= avx2::kFewUnits) {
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

// The three-byte sequences, and the two- and four-byte ones, that start in
// a block, and the bytes they cover: found for all 64 bytes at once.
struct Sequences {
  std::uint64_t two = 0, three = 0, four = 0;
};

AVX2_INLINE Sequences FindSequences(const avx2::Block& bytes,
                                    const avx2::Nibbles& lo,
                                    const avx2::Nibbles& hi,
                                    const avx2::Block& next1, const Byte* p,
                                    const avx2::ByteSetTest& unusualSet) {
  using namespace avx2;
  Sequences seq;
  const Block next2 = Load(p + 2);
  if (InSetMask(unusualSet, lo, hi) == 0) {
    // Only leads of three-byte sequences whose second byte may be any
    // continuation byte: the usual case in Japanese text.
    seq.three = TopBitMask(UsualThreeStarts(bytes.lo, next1.lo, next2.lo),
                           UsualThreeStarts(bytes.hi, next1.hi, next2.hi));
  } else {
    const Block next3 = Load(p + 3);
    const SequenceStarts l =
        StartsOfHalf(bytes.lo, next1.lo, next2.lo, next3.lo);
    const SequenceStarts h =
        StartsOfHalf(bytes.hi, next1.hi, next2.hi, next3.hi);
    seq.two = TopBitMask(l.two, h.two);
    seq.three = TopBitMask(l.three, h.three);
    seq.four = TopBitMask(l.four, h.four);
  }
  return seq;
}

// The bits of a unit of `length` bytes at `at` in `keep` (where it passes)
// and `decided`, and those past the block in the masks of the next block.
struct UnitBits {
  std::uint64_t keep = 0, decided = 0, keepNext = 0, decidedNext = 0;

  void Add(unsigned at, std::size_t length, bool passes) {
    const std::uint64_t bytesOf = (std::uint64_t{1} << length) - 1;
    const std::uint64_t unit = passes ? bytesOf : 0U;
    keep |= unit << at;
    decided |= bytesOf << at;
    keepNext |= avx2::Spill(unit, at);
    decidedNext |= avx2::Spill(bytesOf, at);
  }
};

// With `kListedOnly`, a block where few units start with a listed unit's
// first byte looks up only those and the CR units: every other unit is not
// listed, and passes exactly when unlisted units do, so no sequence has to
// be found. A block with more takes the way of a long condition, which
// finds every sequence and looks each one up.
template <bool kListedOnly>
AVX2_FN const Byte* Utf8Blocks(const ConditionTable& table, const Byte* p,
                               const Byte* stop, const Byte* end,
                               std::string& out) {
  using namespace avx2;
  static const NibbleRows unusualRows = UnusualLeads();
  const ByteSetTest passOneSet(table.passOneRows());
  const ByteSetTest unusualSet(unusualRows);
  const ByteSetTest listedLeadSet(table.listedLeadRows());
  const FewPairs listedLeadPairs(table.fewListedLeadPairs());
  const bool leadPairsAreFew = table.leadPairsAreFew();
  const __m256i lf = Splat(0x0A);
  const std::uint64_t ifUnlistedPass =
      table.unlistedPasses() ? ~std::uint64_t{0} : 0;
  const std::uint8_t* passPair = table.passPairTable();
  const std::uint8_t* passBmp = table.passBmpTable();
  const CrLfUnits crLf(table);
  Staging staging(out);
  std::uint64_t keepCarry = 0;  // bytes of the next block that pass
  // Bytes of the next block in units that start in this one: all of them
  // where the sequences of the block were found, and those of the units
  // looked up where they were not. A continuation byte at the start of a
  // block that is left out is cut as a unit alone, which the condition does
  // not list (fitsRuns), so it passes exactly as the unit it belongs to.
  std::uint64_t spillCarry = 0;

  while (stop - p >= kBlock && end - p >= kBlock + kLookAhead) {
    const Block bytes = Load(p);
    const Nibbles lo = SplitNibbles(bytes.lo), hi = SplitNibbles(bytes.hi);
    const std::uint64_t passOne = InSetMask(passOneSet, lo, hi);
    const std::uint64_t crs = crLf.Crs(bytes);
    const std::uint64_t high = TopBitMask(bytes.lo, bytes.hi);  // >= 0x80
    const Block next1 = Load(p + 1);

    // The units that may be listed: those that start with the first two
    // bytes of a listed unit where the condition has few such pairs, else
    // those that start with a listed unit's first byte.
    std::uint64_t listedStarts = 0;
    if constexpr (kListedOnly) {
      listedStarts = leadPairsAreFew ? listedLeadPairs.Starts(bytes, next1)
                                     : InSetMask(listedLeadSet, lo, hi);
      // Most blocks of a text that the condition hardly touches: no CR LF
      // on the last byte, and at most two units that may be listed,
      // each a three-byte sequence (a listed unit's first two bytes make a
      // well-formed start, so one continuation byte more makes it whole).
      // Every other byte is a unit alone, decided by passOne (a byte of
      // 0x80 or more, in a unit the condition does not list, passes as
      // such units do: fitsRuns; a CR before anything but LF among them),
      // or in a CR LF, or in a unit of the block
      // before, decided there. Such a block is decided with no sequence
      // found and two lookups of a fixed count, which the processor never
      // guesses wrong.
      const std::uint64_t crLfs = crs & BytesEqualTo(next1, lf);
      const std::uint64_t candidates = listedStarts & ~spillCarry;
      if ((crLfs >> 63) == 0 &&
          _mm_popcnt_u64(candidates) <= kFewBlockLookups) {
        const Block next2 = Load(p + 2);
        const std::uint64_t threes =
            candidates & TopBitMask(ThreeByteLeadsFollowed(bytes.lo, next2.lo),
                                    ThreeByteLeadsFollowed(bytes.hi, next2.hi));
        if (threes == candidates) {
          const std::uint64_t crLfBits = crLfs | (crLfs << 1);
          const std::uint64_t pass =
              PassingFew<kFewBlockLookups>(threes, [&](unsigned at) {
                return passBmp[ThreeByteKey(p + at)];
              });
          const std::uint64_t covered =
              threes | (threes << 1) | (threes << 2) | spillCarry | crLfBits;
          staging.Put(p, bytes,
                      (passOne & ~covered) | crLf.Passing(crLfBits) | pass |
                          (pass << 1) | (pass << 2) | keepCarry);
          spillCarry = (threes >> 62) | (threes >> 63);
          keepCarry = (pass >> 62) | (pass >> 63);
          p += kBlock;
          continue;
        }
      }
    }

    // CR LF, on every line, is decided for all of them at once, its LF
    // in the next block where the CR is the block's last byte. Every other
    // CR is a unit alone, which passOne decides.
    UnitBits units;
    const std::uint64_t crLfs = crs & BytesEqualTo(next1, lf);
    const std::uint64_t afterCr = crLfs << 1;
    units.keep = crLf.Passing(crLfs | afterCr);
    units.decided = crLfs | afterCr;
    units.keepNext = crLf.Passing(crLfs >> 63);
    units.decidedNext = crLfs >> 63;

    std::uint64_t keep;
    const std::uint64_t candidates =
        kListedOnly ? listedStarts & ~afterCr & ~spillCarry : 0;
    if (kListedOnly && _mm_popcnt_u64(candidates) <= kFewLookups) {
      // Three-byte sequences with a lead E1 to EF other than ED are
      // decided by their bytes alone; the rare other leads are cut first.
      const Block next2 = Load(p + 2);
      const std::uint64_t threes =
          candidates &
          TopBitMask(UsualThreeStarts(bytes.lo, next1.lo, next2.lo),
                     UsualThreeStarts(bytes.hi, next1.hi, next2.hi)) &
          ~BytesEqualTo(bytes, Splat(0xE0)) & ~BytesEqualTo(bytes, Splat(0xED));
      const std::uint64_t pass = PassingFew(threes, [&](unsigned at) {
        return passBmp[ThreeByteKey(p + at)];
      });
      units.keep |= pass | (pass << 1) | (pass << 2);
      units.decided |= threes | (threes << 1) | (threes << 2);
      units.keepNext |= (pass >> 62) | (pass >> 63);
      units.decidedNext |= (threes >> 62) | (threes >> 63);
      for (std::uint64_t m = candidates & ~threes; m != 0; m = _blsr_u64(m)) {
        const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
        const std::size_t length = Utf8SequenceLength(p + at, end);
        units.Add(at, length, table.Passes(p + at, length));
      }
      // ASCII other than CR, outside CR units, is a unit alone; every
      // other byte not decided yet is in a unit the condition does not
      // list.
      const std::uint64_t alone = ~high & ~spillCarry & ~units.decided;
      keep = (alone & passOne) |
             (~alone & ~units.decided & ~spillCarry & ifUnlistedPass);
    } else {
      std::uint64_t seq2 = 0, seq3 = 0, seq4 = 0;
      if (high != 0) {
        const Sequences seq =
            FindSequences(bytes, lo, hi, next1, p, unusualSet);
        seq2 = seq.two;
        seq3 = seq.three;
        seq4 = seq.four;
      }
      const std::uint64_t seqStarts = seq2 | seq3 | seq4;
      const std::uint64_t longStarts = seq3 | seq4;
      const std::uint64_t covered =
          (seqStarts << 1) | (longStarts << 2) | (seq4 << 3) | spillCarry;
      units.decidedNext |=
          (seqStarts >> 63) | (longStarts >> 62) | (seq4 >> 61);

      keep = passOne & ~covered & ~units.decided & ~seqStarts;
      const std::uint64_t threes = seq3 & ~afterCr;
      if (threes != 0) {
        const std::uint64_t pass = PassingThrees(p, threes, passBmp);
        keep |= pass | (pass << 1) | (pass << 2);
        units.keepNext |= (pass >> 62) | (pass >> 63);
      }
      for (std::uint64_t m = seq2 & ~afterCr; m != 0; m = _blsr_u64(m)) {
        const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
        units.Add(at, 2, passPair[Load16(p + at)] != 0);
      }
      for (std::uint64_t m = seq4 & ~afterCr; m != 0; m = _blsr_u64(m)) {
        const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
        units.Add(at, 4, table.PassesLonger(p + at, 4));
      }
    }
    keep |= units.keep | keepCarry;
    spillCarry = units.decidedNext;
    keepCarry = units.keepNext;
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

const unsigned char* FilterUtf8BlocksAvx2(const ConditionTable& table,
                                          const unsigned char* p,
                                          const unsigned char* stop,
                                          const unsigned char* end,
                                          std::string& out, bool listedOnly) {
  return listedOnly ? Utf8Blocks<true>(table, p, stop, end, out)
                    : Utf8Blocks<false>(table, p, stop, end, out);
}

}  // namespace porone::detail

#endif  // PORONE_HAVE_AVX2_KERNEL
