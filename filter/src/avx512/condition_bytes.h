// What both AVX-512 kernels ask of the condition for a whole block at
// once: a table of what each byte value is, looked up for all 64 bytes by
// one ByteTable::Of, and a few listed byte pairs found by compares.
#pragma once

#include <cstddef>
#include <vector>

#include "../condition_table.h"
#include "ops.h"

namespace porone::detail::PORONE_AVX512_NAMESPACE {

// The bits of a byte value's entry in ByteClasses.
enum : unsigned {
  kPassesAlone = 1,  // a unit of this byte alone passes
  kLead = 2,         // a lead byte of a double-byte code page (CR is not)
  kListedLead = 4,   // the first byte of a listed unit of two bytes or more
};

inline bool InRows(const NibbleRows& rows, unsigned b) {
  const auto& row = b < 0x80 ? rows.low : rows.high;
  return (row[b & 15] >> ((b >> 4) & 7) & 1) != 0;
}

inline ByteTableBytes ByteClasses(const ConditionTable& table) {
  ByteTableBytes classes{};
  const bool pairs = table.cutter().kind != CodePageKind::Utf8;
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    unsigned c = 0;
    if (table.Passes(&byte, 1)) c |= kPassesAlone;
    if (pairs && table.cutter().leadByte[b]) c |= kLead;
    if (InRows(table.listedLeadRows(), b)) c |= kListedLead;
    classes.at[b] = static_cast<std::uint8_t>(c);
  }
  return classes;
}

// A few byte pairs (by ConditionTable::PairKey), found at every byte of a
// block by two compares each, where a lookup per unit would cost a load, a
// shift and a branch.
class FewPairs {
 public:
  explicit FewPairs(const std::vector<unsigned>& keys)
      : count_(keys.size() < ConditionTable::kMostComparedPairs
                   ? keys.size()
                   : ConditionTable::kMostComparedPairs) {
    for (std::size_t i = 0; i < count_; ++i) {
      first_[i] = keys[i] & 0xFF;
      second_[i] = keys[i] >> 8;
    }
  }

  // The bytes of a block where one of the pairs starts; `next1` is the
  // block one byte on.
  AVX512_INLINE Mask Starts(Vec bytes, Vec next1) const {
    Mask m = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      m |= Equal(bytes, first_[i]) & Equal(next1, second_[i]);
    }
    return m;
  }

 private:
  std::size_t count_;
  unsigned first_[ConditionTable::kMostComparedPairs] = {};
  unsigned second_[ConditionTable::kMostComparedPairs] = {};
};

// All of a block's CR LF pairs pass or none do.
inline Mask IfCrLfPasses(const ConditionTable& table) {
  const unsigned char crLf[2] = {kCr, 0x0A};
  return table.Passes(crLf, 2) ? ~Mask{0} : 0;
}

}  // namespace porone::detail::PORONE_AVX512_NAMESPACE
