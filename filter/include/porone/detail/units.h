// How a text is cut into character units, one code-page kind at a time.
// Internal to the filter library; public only so that UnitCutter can cut
// inline. Defined in units.cpp.
#pragma once

#include <array>
#include <cstddef>

#include "porone/codepage.h"

namespace porone::detail {

inline constexpr unsigned char kCr = 0x0D;
inline constexpr unsigned char kLf = 0x0A;

// The longest unit of a kind. A unit starting at p is decided by the bytes
// p .. p + kMaxUnit - 1 alone, which is what lets a stream hold back less
// than kMaxUnit bytes at a block boundary.
constexpr std::size_t MaxUnitLength(CodePageKind kind) {
  return kind == CodePageKind::Utf8 ? 4 : kind == CodePageKind::EucJp ? 3 : 2;
}

// The length of the well-formed UTF-8 sequence at p (1 to 4), or 1 where no
// well-formed sequence starts there. Well-formed as Unicode defines it: no
// overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
inline std::size_t Utf8SequenceLength(const unsigned char* p,
                                      const unsigned char* end) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  const std::size_t rest = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i, unsigned char lo = 0x80,
                  unsigned char hi = 0xBF) {
    return i < rest && p[i] >= lo && p[i] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 1;
  if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 1;
  if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 1;
  if (b >= 0xE1 && b <= 0xEF) return cont(1) && cont(2) ? 3 : 1;
  if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 1;
  if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 1;
  if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 1;
  return 1;
}

// The length of the EUC-JP unit at p (1 to 3): a pair of bytes from 0xA1
// to 0xFE (JIS X 0208), 0x8E before one such byte (the half-width kana),
// 0x8F before two (JIS X 0212); every other byte, and one of these whose
// bytes do not follow, a unit alone, so that an ASCII byte is always
// itself.
inline std::size_t EucJpSequenceLength(const unsigned char* p,
                                       const unsigned char* end) {
  const auto high = [&](std::size_t i) {
    return i < static_cast<std::size_t>(end - p) && p[i] >= 0xA1 && p[i] <= 0xFE;
  };
  if (p[0] == 0x8F) return high(1) && high(2) ? 3 : 1;
  if (p[0] == 0x8E || high(0)) return high(1) ? 2 : 1;
  return 1;
}

// The cutting rule of one code page: which bytes are lead bytes. A CR is
// a unit with the LF right after it, and alone before anything else, in
// every code page: a line break of old Mac files, or a stray CR, must not
// swallow the character after it.
struct Cutter {
  CodePageKind kind;
  std::array<bool, 256> leadByte{};

  explicit Cutter(CodePage codePage);

  std::size_t UnitLength(const unsigned char* p,
                         const unsigned char* end) const {
    if (p[0] == kCr) return p + 1 < end && p[1] == kLf ? 2 : 1;
    if (kind == CodePageKind::Utf8) return Utf8SequenceLength(p, end);
    if (kind == CodePageKind::EucJp) return EucJpSequenceLength(p, end);
    return leadByte[p[0]] && p + 1 < end ? 2 : 1;
  }
};

}  // namespace porone::detail
