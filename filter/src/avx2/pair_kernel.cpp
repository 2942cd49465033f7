// The AVX2 kernel for double-byte and single-byte code pages, 64 source
// bytes at a time: a starter (a lead byte, or a CR before LF) at the start
// of a unit takes the next byte along.
//
// Cutting a text into units one at a time is a chain: where a unit ends
// depends on where the one before it began. Here the chain is broken per
// block. A set test and a compare give, for all 64 bytes at once, which
// bytes could start a two-byte unit; the carry arithmetic of SecondBytes then tells
// which of them really do, and from then on every unit of the block is
// known and the lookups of the block are independent of each other. The
// passing bytes are gathered with one bit mask per block.
//
// Two variants: one looks every pair up in the condition's tables, the
// other (for a short condition) only the pairs that start with a first
// byte of a listed pair, and keeps or drops the others all at once.
#include "../kernels.h"

#if PORONE_HAVE_AVX2_KERNEL

#include <cstdint>

#include "staging.h"
#include "vectors.h"

namespace porone::detail {
namespace {

using avx2::Byte;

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
      acc[j] |= std::uint64_t{passPair[avx2::Load16(p + at + j)]} << (at + j);
    }
  }
  return (acc[0] | acc[1] | acc[2] | acc[3] | acc[4] | acc[5] | acc[6] |
          acc[7]) &
         pairs;
}

// With `kListedOnly`, a condition of a few pairs has them found by
// compares, and no pair is looked up; with more, a block where few pairs
// start with a listed pair's first byte looks up only those. Every other
// pair is not listed, and passes exactly when unlisted units do. A block
// with more such pairs takes the way of a long condition and looks every
// pair up.
template <bool kListedOnly>
AVX2_FN const Byte* PairBlocks(const ConditionTable& table, const Byte* p,
                               const Byte* stop, const Byte* end,
                               std::string& out) {
  using namespace avx2;
  const ByteSetTest leadSet(table.leadRows());
  const ByteSetTest passOneSet(table.passOneRows());
  const ByteSetTest listedLeadSet(table.listedLeadRows());
  const std::uint64_t ifUnlistedPass =
      table.unlistedPasses() ? ~std::uint64_t{0} : 0;
  const FewPairs listedPairs(table.fewListedPairs());
  const std::uint8_t* passPair = table.passPairTable();
  const CrLfUnits crLf(table);
  Staging staging(out);
  std::uint64_t secondCarry = 0;  // the first byte is a pair's second byte
  std::uint64_t keepCarry = 0;    // ...and that pair passes
  while (stop - p >= kBlock && end - p >= kBlock + kLookAhead) {
    const Block bytes = Load(p);
    const Block next1 = Load(p + 1);
    const Nibbles lo = SplitNibbles(bytes.lo), hi = SplitNibbles(bytes.hi);
    // A CR before anything but LF is a unit alone, which passOne decides.
    const std::uint64_t crLfStarts = crLf.Among(~std::uint64_t{0}, bytes, next1);
    const std::uint64_t starters = InSetMask(leadSet, lo, hi) | crLfStarts;
    const std::uint64_t passOne = InSetMask(passOneSet, lo, hi);

    const std::uint64_t seconds = SecondBytes(starters, secondCarry);
    const std::uint64_t pairs = starters & ~seconds;
    std::uint64_t passPairs = 0;
    bool decided = false;
    if constexpr (kListedOnly) {
      if (table.pairsAreFew()) {
        // Each byte pair of the block compared with each listed pair.
        const std::uint64_t listed = listedPairs.Starts(bytes, next1);
        passPairs = pairs & (listed ^ ifUnlistedPass);
        decided = true;
      } else {
        const std::uint64_t candidates =
            pairs & InSetMask(listedLeadSet, lo, hi);
        if (_mm_popcnt_u64(candidates) <= kFewLookups) {
          passPairs = (pairs & ~candidates & ifUnlistedPass) |
                      PassingFew(candidates, [&](unsigned at) {
                        return passPair[Load16(p + at)];
                      });
          decided = true;
        }
      }
    }
    if (decided) {
      // The pairs of the block are known already.
    } else if (_mm_popcnt_u64(pairs) <= kFewUnits) {
      // Few pairs, most of them often CR LF: deciding those at once leaves
      // most blocks of such a text no pair to look up, and their loop
      // nothing to guess.
      const std::uint64_t crLfs = pairs & crLfStarts;
      passPairs = crLf.Passing(crLfs);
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

}  // namespace

const unsigned char* FilterPairBlocksAvx2(const ConditionTable& table,
                                          const unsigned char* p,
                                          const unsigned char* stop,
                                          const unsigned char* end,
                                          std::string& out, bool listedOnly) {
  return listedOnly ? PairBlocks<true>(table, p, stop, end, out)
                    : PairBlocks<false>(table, p, stop, end, out);
}

}  // namespace porone::detail

#endif  // PORONE_HAVE_AVX2_KERNEL
