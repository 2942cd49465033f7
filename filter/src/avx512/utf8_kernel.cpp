// The AVX-512 kernel for UTF-8, 64 source bytes at a time: a well-formed
// sequence is a unit, CR LF is a unit, every other byte a unit alone.
//
// Compares of the block and of the blocks one, two and three bytes on find,
// for all 64 bytes at once, where the well-formed sequences of two, three
// and four bytes start. A sequence never starts inside another (its bytes
// after the first are continuation bytes, which lead nothing), so every
// unit of a block is known from its bytes and the few that the unit before
// it carried over, and the lookups of the block are independent of each
// other. The keys of the three-byte sequences are computed for all
// positions of a block by one vector pass; the passing bytes are packed by
// one byte compress.
//
// With `listedOnly` (a short condition), a block looks up only the
// sequences that start with a listed unit's first byte, or first two bytes
// where the condition has few such pairs; every other sequence is not
// listed, and passes exactly when unlisted units do.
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

using blocks::BytesOf;
using blocks::UnitBytes;

// Bytes past the end of a block that its work may read: a four-byte
// sequence on its last byte takes three along, the keys read two on, and
// the few lookups of a fixed count look at a unit on byte 63.
constexpr std::ptrdiff_t kLookAhead = 16;

// The starts of the well-formed sequences of each length in a block.
struct Sequences {
  Mask two = 0, three = 0, four = 0;

  Mask all() const { return two | three | four; }
  UnitBytes bytes() const {
    return BytesOf(two, 2) | BytesOf(three, 3) | BytesOf(four, 4);
  }
  Sequences operator&(Mask m) const { return {two & m, three & m, four & m}; }
};

// A lead byte, the byte after it in the range that lead allows (which rules
// out overlong forms, surrogates and code points above U+10FFFF: A0 to BF
// after E0, 80 to 9F after ED, 90 to BF after F0, 80 to 8F after F4, 80 to
// BF after the others), then the continuation bytes a longer one needs.
AVX512_INLINE Sequences FindSequences(const Byte* p, Vec bytes, Vec next1) {
  const Vec next2 = Load(p + 2), next3 = Load(p + 3);
  const Mask cont2 = InRange(next2, 0x80, 0xBF);
  const Mask cont3 = InRange(next3, 0x80, 0xBF);
  const Mask fits = InRange(next1, 0x80, 0xBF) &
                    ~(Equal(bytes, 0xE0) & InRange(next1, 0x80, 0x9F)) &
                    ~(Equal(bytes, 0xED) & InRange(next1, 0xA0, 0xBF)) &
                    ~(Equal(bytes, 0xF0) & InRange(next1, 0x80, 0x8F)) &
                    ~(Equal(bytes, 0xF4) & InRange(next1, 0x90, 0xBF));
  return {fits & InRange(bytes, 0xC2, 0xDF),
          fits & cont2 & InRange(bytes, 0xE0, 0xEF),
          fits & cont2 & cont3 & InRange(bytes, 0xF0, 0xF4)};
}

// The three-byte sequences of a block that pass, a bit at the first byte of
// each, their keys computed for the whole block at once; each half of the
// block holds at most eleven.
AVX512_INLINE Mask PassingThrees(const Byte* p, Mask starts,
                                 const std::uint8_t* passBmp,
                                 std::uint16_t* keys) {
  ThreeByteKeys(p, keys);
  return blocks::PassingByHalves<11>(
      starts, [&](unsigned at) { return passBmp[keys[at]]; });
}

inline unsigned ThreeByteKey(const Byte* p) {
  return ConditionTable::Utf8ThreeByteKey(p);
}

// The sequences of `seq` that pass, a bit at the first byte of each.
AVX512_INLINE Mask PassingSequences(const Byte* p, const Sequences& seq,
                                    const ConditionTable& table,
                                    std::uint16_t* keys) {
  const std::uint8_t* passBmp = table.passBmpTable();
  Mask pass = 0;
  if (PopCount(seq.three) <= blocks::kFewLookups) {
    pass = blocks::PassingFew(seq.three, [&](unsigned at) {
      return passBmp[ThreeByteKey(p + at)];
    });
  } else {
    pass = PassingThrees(p, seq.three, passBmp, keys);
  }
  const std::uint8_t* passPair = table.passPairTable();
  for (Mask m = seq.two; m != 0; m &= m - 1) {
    const unsigned at = blocks::LowestBit(m);
    pass |= Mask{passPair[blocks::Load16(p + at)]} << at;
  }
  for (Mask m = seq.four; m != 0; m &= m - 1) {
    const unsigned at = blocks::LowestBit(m);
    pass |= Mask{table.PassesLonger(p + at, 4) ? 1U : 0U} << at;
  }
  return pass;
}

template <bool kListedOnly>
AVX512_FN const Byte* Utf8Blocks(const ConditionTable& table, const Byte* p,
                                 const Byte* stop, const Byte* end,
                                 std::string& out) {
  const ByteTable classes(ByteClasses(table));
  const Mask ifUnlistedPass = table.unlistedPasses() ? ~Mask{0} : 0;
  const Mask ifCrLfPasses = IfCrLfPasses(table);
  const FewPairs listedLeadPairs(table.fewListedLeadPairs());
  const bool leadPairsAreFew = table.leadPairsAreFew();
  // The keys of the block in hand.
  alignas(64) std::uint16_t keys[64];
  Output output(out);
  Mask spillCarry = 0;  // bytes of this block in a unit of the block before
  Mask keepCarry = 0;   // ...that pass
  while (stop - p >= kBlock && end - p >= kBlock + kLookAhead) {
    const Vec bytes = Load(p);
    const Vec next1 = Load(p + 1);
    const Vec c = classes.Of(bytes);
    const Mask crLfs = Equal(bytes, kCr) & Equal(next1, 0x0A);
    const UnitBytes lineBreaks = BytesOf(crLfs, 2);

    Sequences seq;
    if (High(bytes) != 0) seq = FindSequences(p, bytes, next1);
    const UnitBytes seqBytes = seq.bytes();
    const Mask alone = ~(seqBytes.here | lineBreaks.here | spillCarry);

    Sequences lookedUp = seq;
    UnitBytes unlisted;
    if constexpr (kListedOnly) {
      const Mask candidates = leadPairsAreFew
                                  ? listedLeadPairs.Starts(bytes, next1)
                                  : AnyBit(c, kListedLead);
      lookedUp = seq & candidates;
      unlisted = (seq & ~candidates).bytes();
    }
    const Mask pass =
        lookedUp.all() != 0 ? PassingSequences(p, lookedUp, table, keys) : 0;
    const UnitBytes passBytes =
        BytesOf(pass & lookedUp.two, 2) | BytesOf(pass & lookedUp.three, 3) |
        BytesOf(pass & lookedUp.four, 4);
    const Mask keep = (alone & AnyBit(c, kPassesAlone)) |
                      (lineBreaks.here & ifCrLfPasses) | passBytes.here |
                      (unlisted.here & ifUnlistedPass) | keepCarry;
    keepCarry = (lineBreaks.next & ifCrLfPasses) | passBytes.next |
                (unlisted.next & ifUnlistedPass);
    spillCarry = seqBytes.next | lineBreaks.next;
    output.Put(bytes, keep);
    p += kBlock;
  }
  // The unit that runs past the last block is decided already; its bytes
  // there are the first ones in spillCarry.
  const auto reach = static_cast<std::size_t>(__builtin_ctzll(~spillCarry));
  if (keepCarry) output.PutBytes(p, reach);
  p += reach;
  output.Flush();
  return p;
}

}  // namespace

const unsigned char* FilterUtf8Blocks(const ConditionTable& table,
                                      const unsigned char* p,
                                      const unsigned char* stop,
                                      const unsigned char* end,
                                      std::string& out, bool listedOnly) {
  return listedOnly ? Utf8Blocks<true>(table, p, stop, end, out)
                    : Utf8Blocks<false>(table, p, stop, end, out);
}

}  // namespace porone::detail::PORONE_AVX512_NAMESPACE

#endif  // PORONE_HAVE_AVX512_KERNEL || PORONE_AVX512_EMULATED
