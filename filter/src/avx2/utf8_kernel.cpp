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
#include <optional>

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

// A lead E0 to EF followed by two continuation bytes, among 32 bytes `x`:
// the three-byte sequences where none of the bytes is an unusual lead
// (UnusualLeads).
AVX2_INLINE __m256i UsualThreeStarts(__m256i x, __m256i next1, __m256i next2) {
  const __m256i lead =
      _mm256_cmpeq_epi8(_mm256_and_si256(x, Splat(0xF0)), Splat(0xE0));
  return _mm256_and_si256(
      lead, _mm256_and_si256(Continuation(next1), Continuation(next2)));
}

// The lookups a block of the short way makes, in a loop of fixed length.
inline constexpr int kFewBlockLookups = 2;

inline unsigned ThreeByteKey(const Byte* p) {
  return ConditionTable::Utf8ThreeByteKey(p);
}

// 16 bytes from `p`, each widened to 16 bits.
AVX2_INLINE __m256i Widened(const Byte* p) {
  return _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The key of the three bytes at every byte of the block at `p`
// (ConditionTable::Utf8ThreeByteKey), computed for all 64 positions in four
// steps of sixteen 16-bit lanes, where a key per sequence would cost three
// loads and five steps of arithmetic, or a bit extract that some
// processors take hundreds of cycles for. Reads p[0] to p[65]; writes
// keys[0] to keys[63].
AVX2_INLINE void ThreeByteKeys(const Byte* p, std::uint16_t* keys) {
  const __m256i low4 = _mm256_set1_epi16(0x0F);
  const __m256i low6 = _mm256_set1_epi16(0x3F);
#pragma GCC unroll 4
  for (int at = 0; at < 64; at += 16) {
    const __m256i key = _mm256_or_si256(
        _mm256_and_si256(Widened(p + at), low4),
        _mm256_or_si256(
            _mm256_slli_epi16(_mm256_and_si256(Widened(p + at + 1), low6), 4),
            _mm256_slli_epi16(_mm256_and_si256(Widened(p + at + 2), low6),
                              10)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + at), key);
  }
}

// The keys of a block, one per byte.
struct BlockKeys {
  alignas(32) std::uint16_t at[64];
};

AVX2_INLINE std::uint64_t PassingThrees(const Byte* p, std::uint64_t starts,
                                        const std::uint8_t* passBmp,
                                        BlockKeys& keys) {
  std::uint64_t pass = 0;
  if (_mm_popcnt_u64(starts) <= avx2::kFewUnits) {
    for (std::uint64_t m = starts; m != 0; m = _blsr_u64(m)) {
      const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
      pass |= std::uint64_t{passBmp[ThreeByteKey(p + at)]} << at;
    }
    return pass;
  }
  // Text full of three-byte sequences: each half of the block holds at
  // most eleven, their keys computed for the whole block at once.
  ThreeByteKeys(p, keys.at);
  return avx2::PassingByHalves<11>(
      starts, [&](unsigned at) { return passBmp[keys.at[at]]; });
}

// The three-byte sequences, and the two- and four-byte ones, that start in
// a block, and the bytes they cover: found for all 64 bytes at once.
struct Sequences {
  std::uint64_t two = 0, three = 0, four = 0;
};

AVX2_INLINE Sequences FindSequences(const Byte* p, std::uint64_t unusual) {
  using namespace avx2;
  Sequences seq;
  const Block bytes = Load(p), next1 = Load(p + 1), next2 = Load(p + 2);
  if (unusual == 0) {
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

// What carries from one block into the next: the bytes of the next block
// in units that start in this one, and those of them that pass. `spill`
// holds all of them where the sequences of the block were found, and
// those of the units looked up where they were not: a continuation byte
// at the start of a block that is left out is cut as a unit alone, which
// the condition does not list (fitsRuns), so it passes exactly as the unit
// it belongs to.
struct Carry {
  std::uint64_t keep = 0, spill = 0;
};

// What a block is decided to be: the bytes of it that pass (the carry into
// it aside), and what it carries into the next block.
struct Decision {
  std::uint64_t keep = 0;
  Carry next;
};

// The bits of the units of a block as they are decided: in `keep` where
// they pass and in `decided`, and those past the block in the masks of the
// next block. Plain fields, built and read in one function, so that they
// stay in registers.
struct UnitBits {
  std::uint64_t keep = 0, decided = 0, keepNext = 0, spillNext = 0;

  void Add(unsigned at, std::size_t length, bool passes) {
    const std::uint64_t bytesOf = (std::uint64_t{1} << length) - 1;
    const std::uint64_t unit = passes ? bytesOf : 0U;
    keep |= unit << at;
    decided |= bytesOf << at;
    keepNext |= avx2::Spill(unit, at);
    spillNext |= avx2::Spill(bytesOf, at);
  }
  // Three-byte units at `starts`, those at `pass` passing.
  void AddThrees(std::uint64_t starts, std::uint64_t pass) {
    keep |= pass | (pass << 1) | (pass << 2);
    decided |= starts | (starts << 1) | (starts << 2);
    keepNext |= (pass >> 62) | (pass >> 63);
    spillNext |= (starts >> 62) | (starts >> 63);
  }
  // CR LF at `crLfs` (its LF in the next block where the CR is the last
  // byte), all passing or none by `crLf`. Every other CR is a unit alone,
  // which passOne decides.
  void AddCrLfs(std::uint64_t crLfs, const avx2::CrLfUnits& crLf) {
    const std::uint64_t bits = crLfs | (crLfs << 1);
    keep |= crLf.Passing(bits);
    decided |= bits;
    keepNext |= crLf.Passing(crLfs >> 63);
    spillNext |= crLfs >> 63;
  }
  Decision With(std::uint64_t keepOthers) const {
    return {.keep = keep | keepOthers,
            .next = {.keep = keepNext, .spill = spillNext}};
  }
};

// What the kernel asks of a condition, in the form its blocks use. The
// vector sets stay the kernel's own locals, which the compiler keeps in
// registers across the loop; this only refers to them.
struct Utf8Tables {
  const ConditionTable& table;
  const avx2::ByteSetTest& passOneSet;
  const avx2::ByteSetTest& unusualSet;
  const avx2::ByteSetTest& listedLeadSet;
  const avx2::FewPairs& listedLeadPairs;
  const avx2::CrLfUnits& crLf;
  BlockKeys& keys;  // room for the keys of the block in hand
  bool leadPairsAreFew = table.leadPairsAreFew();
  std::uint64_t ifUnlistedPass =
      table.unlistedPasses() ? ~std::uint64_t{0} : 0;
  const std::uint8_t* passPair = table.passPairTable();
  const std::uint8_t* passBmp = table.passBmpTable();
};

// One block of 64 bytes at p, and the masks every way of deciding it
// needs: the bytes that pass alone, the bytes of 0x80 and above, its CR
// LFs (a CR on the last byte with the LF of the next block among them),
// the unusual leads (UnusualLeads) and, for a short condition, the units
// that may be listed. Masks only: the vectors are loaded again where they
// are used, from the first level cache, for a struct of vectors passed
// from function to function stays in memory, and every test of it would
// load it from there.
struct Utf8Block {
  const Byte* p;
  const Byte* end;
  std::uint64_t passOne, high, crLfs, unusual, listed;
};

// The units that may be listed are those that start with the first two
// bytes of a listed unit where the condition has few such pairs, else
// those that start with a listed unit's first byte.
template <bool kListedOnly>
AVX2_INLINE Utf8Block LoadBlock(const Utf8Tables& t, const Byte* p,
                                const Byte* end) {
  using namespace avx2;
  const Block bytes = Load(p), next1 = Load(p + 1);
  const Nibbles lo = SplitNibbles(bytes.lo), hi = SplitNibbles(bytes.hi);
  const std::uint64_t high = TopBitMask(bytes.lo, bytes.hi);
  std::uint64_t listed = 0;
  if constexpr (kListedOnly) {
    listed = t.leadPairsAreFew ? t.listedLeadPairs.Starts(bytes, next1)
                               : InSetMask(t.listedLeadSet, lo, hi);
  }
  return {.p = p,
          .end = end,
          .passOne = InSetMask(t.passOneSet, lo, hi),
          .high = high,
          .crLfs = t.crLf.Crs(bytes) & BytesEqualTo(next1, Splat(kLf)),
          .unusual = high != 0 ? InSetMask(t.unusualSet, lo, hi) : 0,
          .listed = listed};
}

// Most blocks of a text that the condition hardly touches: no CR LF on the
// last byte, and at most two units that may be listed, each a lead E0 to
// EF and two continuation bytes. Both of them are tested: where the units
// that may be listed are found by their first byte alone, the byte after
// it may be anything. A lead E0 or ED with a second byte out of its range
// makes a key of a code point that no three-byte unit has, which the
// condition does not list; the three bytes then pass as the three units
// they are would, none of them listed (fitsRuns). Every other byte is a
// unit alone, decided by passOne (a byte of 0x80 or more, in a unit the
// condition does not list, passes as such units do: fitsRuns; a CR before
// anything but LF among them), or in a CR LF, or in a unit of the block
// before, decided there. Such a block is decided with no sequence found
// and two lookups of a fixed count, which the processor never guesses
// wrong. Nothing where the block is not such a one.
AVX2_INLINE std::optional<Decision> FewThreesBlock(const Utf8Tables& t,
                                                   const Utf8Block& b,
                                                   Carry carry) {
  using namespace avx2;
  const std::uint64_t candidates = b.listed & ~carry.spill;
  if ((b.crLfs >> 63) != 0 || _mm_popcnt_u64(candidates) > kFewBlockLookups) {
    return std::nullopt;
  }
  const Block bytes = Load(b.p), next1 = Load(b.p + 1), next2 = Load(b.p + 2);
  const std::uint64_t threes =
      candidates & TopBitMask(UsualThreeStarts(bytes.lo, next1.lo, next2.lo),
                              UsualThreeStarts(bytes.hi, next1.hi, next2.hi));
  if (threes != candidates) return std::nullopt;
  const std::uint64_t crLfBits = b.crLfs | (b.crLfs << 1);
  const Byte* p = b.p;
  const std::uint8_t* passBmp = t.passBmp;
  const std::uint64_t pass =
      PassingFew<kFewBlockLookups>(threes, [&](unsigned at) {
        return passBmp[ThreeByteKey(p + at)];
      });
  const std::uint64_t covered =
      threes | (threes << 1) | (threes << 2) | carry.spill | crLfBits;
  return Decision{
      .keep = (b.passOne & ~covered) | t.crLf.Passing(crLfBits) | pass |
              (pass << 1) | (pass << 2),
      .next = {.keep = (pass >> 62) | (pass >> 63),
               .spill = (threes >> 62) | (threes >> 63)}};
}

// A block where at most kFewLookups units may be listed (`candidates`):
// those are looked up, and every other unit is not listed. Three-byte
// sequences with a lead E1 to EF other than ED are decided by their bytes
// alone; the rare other leads are cut first.
AVX2_INLINE Decision FewListedBlock(const Utf8Tables& t, const Utf8Block& b,
                                    std::uint64_t candidates, Carry carry) {
  using namespace avx2;
  const Byte* p = b.p;
  UnitBits units;
  units.AddCrLfs(b.crLfs, t.crLf);
  const Block bytes = Load(p), next1 = Load(p + 1), next2 = Load(p + 2);
  const std::uint64_t threes =
      candidates &
      TopBitMask(UsualThreeStarts(bytes.lo, next1.lo, next2.lo),
                 UsualThreeStarts(bytes.hi, next1.hi, next2.hi)) &
      ~BytesEqualTo(bytes, Splat(0xE0)) & ~BytesEqualTo(bytes, Splat(0xED));
  const std::uint8_t* passBmp = t.passBmp;
  units.AddThrees(threes, PassingFew(threes, [&](unsigned at) {
                    return passBmp[ThreeByteKey(p + at)];
                  }));
  for (std::uint64_t m = candidates & ~threes; m != 0; m = _blsr_u64(m)) {
    const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
    const std::size_t length = Utf8SequenceLength(p + at, b.end);
    units.Add(at, length, t.table.Passes(p + at, length));
  }
  // ASCII outside CR LF is a unit alone; every other byte not decided yet
  // is in a unit the condition does not list.
  const std::uint64_t alone = ~b.high & ~carry.spill & ~units.decided;
  const std::uint64_t keep =
      (alone & b.passOne) |
      (~alone & ~units.decided & ~carry.spill & t.ifUnlistedPass);
  return units.With(keep);
}

// Any block: every sequence found, and every unit of more than one byte
// looked up.
AVX2_INLINE Decision EveryUnitBlock(const Utf8Tables& t, const Utf8Block& b,
                                    Carry carry) {
  UnitBits units;
  units.AddCrLfs(b.crLfs, t.crLf);
  const Byte* p = b.p;
  Sequences seq;
  if (b.high != 0) seq = FindSequences(p, b.unusual);
  const std::uint64_t seqStarts = seq.two | seq.three | seq.four;
  const std::uint64_t longStarts = seq.three | seq.four;
  const std::uint64_t covered = (seqStarts << 1) | (longStarts << 2) |
                                (seq.four << 3) | carry.spill;
  units.spillNext |=
      (seqStarts >> 63) | (longStarts >> 62) | (seq.four >> 61);
  std::uint64_t keep = b.passOne & ~covered & ~units.decided & ~seqStarts;
  if (seq.three != 0) {
    const std::uint64_t pass = PassingThrees(p, seq.three, t.passBmp, t.keys);
    keep |= pass | (pass << 1) | (pass << 2);
    units.keepNext |= (pass >> 62) | (pass >> 63);
  }
  for (std::uint64_t m = seq.two; m != 0; m = _blsr_u64(m)) {
    const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
    units.Add(at, 2, t.passPair[avx2::Load16(p + at)] != 0);
  }
  for (std::uint64_t m = seq.four; m != 0; m = _blsr_u64(m)) {
    const unsigned at = static_cast<unsigned>(_tzcnt_u64(m));
    units.Add(at, 4, t.table.PassesLonger(p + at, 4));
  }
  return units.With(keep);
}

// With `kListedOnly`, a block where few units start with a listed unit's
// first byte looks up only those: every other unit is not listed, and
// passes exactly when unlisted units do, so no sequence has to be found. A
// block with more takes the way of a long condition, which finds every
// sequence and looks each one up.
template <bool kListedOnly>
AVX2_INLINE Decision DecideBlock(const Utf8Tables& t, const Utf8Block& b,
                                 Carry carry) {
  if constexpr (kListedOnly) {
    if (const auto few = FewThreesBlock(t, b, carry)) return *few;
    const std::uint64_t candidates =
        b.listed & ~(b.crLfs << 1) & ~carry.spill;
    if (_mm_popcnt_u64(candidates) <= avx2::kFewLookups) {
      return FewListedBlock(t, b, candidates, carry);
    }
  }
  return EveryUnitBlock(t, b, carry);
}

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
  const CrLfUnits crLf(table);
  BlockKeys keys;
  const Utf8Tables tables{.table = table,
                          .passOneSet = passOneSet,
                          .unusualSet = unusualSet,
                          .listedLeadSet = listedLeadSet,
                          .listedLeadPairs = listedLeadPairs,
                          .crLf = crLf,
                          .keys = keys};
  Staging staging(out);
  Carry carry;
  while (stop - p >= kBlock && end - p >= kBlock + kLookAhead) {
    const Utf8Block block = LoadBlock<kListedOnly>(tables, p, end);
    const Decision d = DecideBlock<kListedOnly>(tables, block, carry);
    staging.Put(p, Load(p), d.keep | carry.keep);
    carry = d.next;
    p += kBlock;
  }
  // The unit that runs past the last block is decided already; its bytes
  // there are the first ones in the carry.
  const auto reach = static_cast<std::size_t>(_tzcnt_u64(~carry.spill));
  if (carry.keep) staging.PutBytes(p, reach);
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
