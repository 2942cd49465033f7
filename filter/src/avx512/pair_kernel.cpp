// The AVX-512 kernel for double-byte and single-byte code pages, 64 source
// bytes at a time: a lead byte at the start of a unit takes the next byte
// along, and so does a CR followed by LF.
//
// One table lookup of all 64 bytes (ByteTable::Of) tells which are lead
// bytes and which pass alone; the carry arithmetic of SecondBytes then
// pairs each run of starters up from its start, and from then on every
// unit of the block is known and its lookups are independent of each
// other. The passing bytes are packed by one byte compress.
//
// With `listedOnly` (a short condition), a block looks up only the pairs
// that start with a listed pair's first byte, or finds the listed pairs by
// compares where there are only a few; every other pair is not listed, and
// passes exactly when unlisted units do.
#include "../kernels.h"
#include "ops.h"

// Native only in builds that have the AVX-512 kernels (x86-64); emulated in
// every build that asks for it.
#if PORONE_HAVE_AVX512_KERNEL || PORONE_AVX512_EMULATED

#include <cstdint>

#include "../block_bits.h"
#include "condition_bytes.h"
#include "kernels.h"
#include "output.h"

namespace porone::detail::PORONE_AVX512_NAMESPACE {
namespace {

using blocks::Load16;

// Bytes past the end of a block that its work may read: the second byte of
// a pair on its last byte, and the block loaded one byte on.
constexpr std::ptrdiff_t kLookAhead = 16;

// Above this many pairs a block looks every byte pair up without a branch:
// sixty-four lookups cost less than a loop whose length the processor
// cannot guess.
constexpr unsigned kFewPairs = 8;

AVX512_INLINE Mask PassingPairs(const Byte* p, Mask pairs,
                                const std::uint8_t* passPair) {
  if (PopCount(pairs) <= kFewPairs) {
    Mask pass = 0;
    for (Mask m = pairs; m != 0; m &= m - 1) {
      const unsigned at = blocks::LowestBit(m);
      pass |= Mask{passPair[Load16(p + at)]} << at;
    }
    return pass;
  }
  Mask acc[8] = {};
#pragma GCC unroll 8
  for (unsigned at = 0; at < 64; at += 8) {
#pragma GCC unroll 8
    for (unsigned j = 0; j < 8; ++j) {
      acc[j] |= Mask{passPair[Load16(p + at + j)]} << (at + j);
    }
  }
  return (acc[0] | acc[1] | acc[2] | acc[3] | acc[4] | acc[5] | acc[6] |
          acc[7]) &
         pairs;
}

template <bool kListedOnly>
AVX512_FN const Byte* PairBlocks(const ConditionTable& table, const Byte* p,
                                 const Byte* stop, const Byte* end,
                                 std::string& out) {
  const ByteTable classes(ByteClasses(table));
  const Mask ifUnlistedPass = table.unlistedPasses() ? ~Mask{0} : 0;
  const Mask ifCrLfPasses = IfCrLfPasses(table);
  const FewPairs listedPairs(table.fewListedPairs());
  const bool pairsAreFew = table.pairsAreFew();
  const std::uint8_t* passPair = table.passPairTable();
  Output output(out);
  Mask secondCarry = 0;  // the first byte is a pair's second byte
  Mask keepCarry = 0;    // ...and that pair passes
  while (stop - p >= kBlock && end - p >= kBlock + kLookAhead) {
    const Vec bytes = Load(p);
    const Vec next1 = Load(p + 1);
    const Vec c = classes.Of(bytes);
    const Mask crLfs = Equal(bytes, kCr) & Equal(next1, 0x0A);
    const Mask starters = AnyBit(c, kLead) | crLfs;
    const Mask seconds = blocks::SecondBytes(starters, secondCarry);
    const Mask pairs = starters & ~seconds;

    Mask passPairs = 0;
    bool decided = false;
    if constexpr (kListedOnly) {
      if (pairsAreFew) {
        passPairs = pairs & (listedPairs.Starts(bytes, next1) ^ ifUnlistedPass);
        decided = true;
      } else {
        const Mask candidates = pairs & AnyBit(c, kListedLead);
        if (PopCount(candidates) <= blocks::kFewLookups) {
          passPairs = (pairs & ~candidates & ifUnlistedPass) |
                      blocks::PassingFew(candidates, [&](unsigned at) {
                        return passPair[Load16(p + at)];
                      });
          decided = true;
        }
      }
    }
    if (!decided) {
      // CR LF, on every line, decided for all of them at once.
      const Mask lineBreaks = pairs & crLfs;
      passPairs = (lineBreaks & ifCrLfPasses) |
                  PassingPairs(p, pairs & ~lineBreaks, passPair);
    }
    const Mask keep = (AnyBit(c, kPassesAlone) & ~starters & ~seconds) |
                      passPairs | (passPairs << 1) | keepCarry;
    keepCarry = passPairs >> 63;
    output.Put(bytes, keep);
    p += kBlock;
  }
  if (secondCarry) {
    if (keepCarry) output.PutBytes(p, 1);
    ++p;
  }
  output.Flush();
  return p;
}

}  // namespace

const unsigned char* FilterPairBlocks(const ConditionTable& table,
                                      const unsigned char* p,
                                      const unsigned char* stop,
                                      const unsigned char* end,
                                      std::string& out, bool listedOnly) {
  return listedOnly ? PairBlocks<true>(table, p, stop, end, out)
                    : PairBlocks<false>(table, p, stop, end, out);
}

}  // namespace porone::detail::PORONE_AVX512_NAMESPACE

#endif  // PORONE_HAVE_AVX512_KERNEL || PORONE_AVX512_EMULATED
