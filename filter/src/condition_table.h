// The units of a condition, compiled once into tables that answer "does
// this source unit pass?" in constant time, with the mode already applied.
// There is a table entry for every possible unit of one and two bytes and
// every three-byte UTF-8 sequence, so a lookup costs the same whether the
// condition lists one character or a thousand; only the rarest units (four
// bytes) go through a sorted list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "porone/filter.h"

namespace porone::detail {

// A set of byte values in the form a vector unit tests sixteen or thirty-two
// bytes against at once: bit (h & 7) of row[h < 8 ? 0 : 1][l] says whether
// the byte with high nibble h and low nibble l is in the set.
struct NibbleRows {
  alignas(16) std::array<std::uint8_t, 16> low{};   // high nibbles 0 to 7
  alignas(16) std::array<std::uint8_t, 16> high{};  // high nibbles 8 to 15

  static NibbleRows Of(const std::array<bool, 256>& set) {
    NibbleRows rows;
    for (unsigned b = 0; b < 256; ++b) {
      if (!set[b]) continue;
      auto& row = b < 0x80 ? rows.low : rows.high;
      row[b & 15] |= static_cast<std::uint8_t>(1U << ((b >> 4) & 7));
    }
    return rows;
  }
};

class ConditionTable {
 public:
  ConditionTable(std::string_view condition, FilterMode mode,
                 CodePage codePage);

  const Cutter& cutter() const noexcept { return cutter_; }
  CodePage codePage() const noexcept { return codePage_; }
  // An empty condition lists nothing: keeping it keeps nothing, and
  // removing it keeps every unit.
  bool passesNothing() const noexcept { return passesNothing_; }
  bool passesEverything() const noexcept { return passesEverything_; }

  // Whether the unit `unit` of `length` bytes, cut as cutter() cuts,
  // passes the condition in its mode.
  bool Passes(const unsigned char* unit, std::size_t length) const {
    switch (length) {
      case 1:
        return passOne_[unit[0]];
      case 2:
        return passPair_[PairKey(unit)];
      case 3:
        return passBmp_[eucJp_ ? EucJpThreeByteKey(unit) : Utf8ThreeByteKey(unit)];
      default:
        return PassesLonger(unit, length);
    }
  }

  // Units of four bytes.
  bool PassesLonger(const unsigned char* unit, std::size_t length) const;

  // The index of a two-byte unit in passPairTable(): its bytes as a
  // little-endian number, which is what a two-byte load gives.
  static unsigned PairKey(const unsigned char* unit) {
    return unit[0] | (unsigned{unit[1]} << 8);
  }
  // The index of a well-formed three-byte UTF-8 sequence in
  // passBmpTable(): the sixteen bits of its code point, packed as they
  // stand in the bytes (low four of the first byte, then the low six of
  // each continuation byte), which one bit-extract of a four-byte load
  // gives.
  static unsigned Utf8ThreeByteKey(const unsigned char* unit) {
    return (unit[0] & 0x0FU) | ((unit[1] & 0x3FU) << 4) |
           ((unit[2] & 0x3FU) << 10);
  }

  // The index of an EUC-JP unit of three bytes (0x8F and two) in
  // passBmpTable(): its last two bytes.
  static unsigned EucJpThreeByteKey(const unsigned char* unit) {
    return (unsigned{unit[1]} << 8) | unit[2];
  }

  // The bytes that pass as one-byte units, and the lead bytes, which start
  // a two-byte unit, for the vector kernels.
  const NibbleRows& passOneRows() const noexcept { return passOneRows_; }
  const NibbleRows& leadRows() const noexcept { return leadRows_; }

  // For the kernels that copy the runs between listed units: the first
  // bytes of the listed units of two bytes or more (CR LF aside in UTF-8,
  // which the kernels decide on their own); a unit that starts with none
  // of them is not listed.
  const NibbleRows& listedLeadRows() const noexcept { return listedLeadRows_; }
  // Whether a unit the condition does not list passes (exclude mode).
  bool unlistedPasses() const noexcept { return mode_ == FilterMode::Exclude; }
  // Whether the condition is short enough for those kernels: few distinct
  // first bytes, so that a block holds few units to look up, and in UTF-8
  // no byte of 0x80 or more listed alone, so that every byte of a unit
  // they do not look up is decided by its first byte.
  bool fitsRuns() const noexcept { return fitsRuns_; }
  static constexpr int kMostRunLeads = 8;
  // In double-byte and single-byte code pages, the listed two-byte units
  // by PairKey, where there are at most kMostComparedPairs of them: few
  // enough for a kernel to compare every byte pair of a block with each.
  static constexpr std::size_t kMostComparedPairs = 4;
  const std::vector<unsigned>& fewListedPairs() const noexcept {
    return fewListedPairs_;
  }
  bool pairsAreFew() const noexcept { return pairsAreFew_; }
  // In UTF-8, the first two bytes (by PairKey) of the listed units of two
  // bytes or more, CR LF aside, where there are at most
  // kMostComparedPairs different ones: a unit whose first two bytes are
  // none of them is not listed, and a kernel finds the units that may be by
  // comparing each byte pair of a block with these.
  const std::vector<unsigned>& fewListedLeadPairs() const noexcept {
    return fewListedLeadPairs_;
  }
  bool leadPairsAreFew() const noexcept { return leadPairsAreFew_; }
  // One byte per key, 1 where the unit passes: a byte table costs one
  // load per lookup, where a bit table would cost a load and two shifts.
  const std::uint8_t* passPairTable() const noexcept {
    return passPair_.data();
  }
  const std::uint8_t* passBmpTable() const noexcept { return passBmp_.data(); }

 private:
  // Units of three and four bytes, packed with their length so that no two
  // units share a key.
  static std::uint64_t Key(const unsigned char* unit, std::size_t length) {
    std::uint64_t key = length;
    for (std::size_t i = 0; i < length; ++i) key = (key << 8) | unit[i];
    return key;
  }

  Cutter cutter_;
  CodePage codePage_;
  FilterMode mode_;
  bool passesNothing_;
  bool passesEverything_;
  std::array<bool, 256> passOne_{};
  std::vector<std::uint8_t> passPair_;       // by PairKey
  // UTF-8 by Utf8ThreeByteKey, EUC-JP by EucJpThreeByteKey; else empty.
  std::vector<std::uint8_t> passBmp_;
  bool eucJp_ = false;
  std::vector<std::uint64_t> listedLonger_;  // sorted keys
  NibbleRows passOneRows_;
  NibbleRows leadRows_;
  NibbleRows listedLeadRows_;
  bool fitsRuns_ = false;
  std::vector<unsigned> fewListedPairs_;
  bool pairsAreFew_ = false;
  std::vector<unsigned> fewListedLeadPairs_;
  bool leadPairsAreFew_ = false;
};

}  // namespace porone::detail
