// The cutting rule of each code page: which bytes are lead bytes
// (porone/detail/units.h), and what UnitCutter tells of a text beyond the
// length of its first unit: where the last unit boundary before an offset
// is, and the number of a unit among all the code page can have.
#include <algorithm>
#include <bitset>

#include "porone/detail/units.h"
#include "porone/filter.h"

namespace porone::detail {

Cutter::Cutter(CodePage codePage) : kind(KindOfCodePage(codePage)) {
  const std::bitset<256> lead = kind == CodePageKind::DoubleByte
                                    ? LeadByteSet(codePage)
                                    : std::bitset<256>();
  for (unsigned b = 0; b < 256; ++b) leadByte[b] = lead.test(b);
}

}  // namespace porone::detail

namespace porone {
namespace {

// Whether a unit starts at text[at] (at > 0), told from the bytes just
// before it alone, whatever came before them. Everywhere, the LF after a
// CR is not sure (the CR may be a unit's second byte) and every other byte
// after a CR starts a unit. Otherwise:
//   * double-byte and single-byte code pages: the byte after any byte that
//     is no lead byte starts a unit, whether that byte was a unit alone or
//     a unit's second byte;
//   * UTF-8: a unit is a well-formed sequence or a single byte, so a byte
//     starts a unit unless it is a continuation byte (0x80 to 0xBF) after
//     a byte of 0x80 or above with a lead byte at most three bytes before
//     it;
//   * EUC-JP: only a byte of 0xA1 to 0xFE goes on a unit, and only after
//     0x8E, 0x8F or another such byte: after any other byte, and before
//     any other byte, a unit starts.
bool StartsUnit(const detail::Cutter& cut, const unsigned char* text, std::size_t at) {
  const unsigned char before = text[at - 1];
  const unsigned char b = text[at];
  if (before == detail::kCr) return b != detail::kLf;
  if (cut.kind == CodePageKind::EucJp) {
    const auto high = [](unsigned char c) { return c >= 0xA1 && c <= 0xFE; };
    return !high(b) || !(high(before) || before == 0x8E || before == 0x8F);
  }
  if (cut.kind != CodePageKind::Utf8) return !cut.leadByte[before];
  if (before < 0x80 || b < 0x80 || b > 0xBF) return true;
  // A continuation byte is inside a sequence only within three bytes of
  // its lead (0xC2 to 0xF4): a run of them with no lead so near is made of
  // units of one byte.
  const auto lead = [](unsigned char c) { return c >= 0xC2 && c <= 0xF4; };
  return at >= 3 && !lead(before) && !lead(text[at - 2]) && !lead(text[at - 3]);
}

// Where the unit numbers of each kind of unit begin. Units of one and two
// bytes are numbered by their bytes, and so are EUC-JP's of three (0x8F
// and two bytes) by their last two; the longer ones of UTF-8 by the code
// point of their character.
constexpr std::size_t kPairs = 256;
constexpr std::size_t kThreeBytes = kPairs + 65536;     // U+0800..U+FFFF
constexpr std::size_t kFourBytes = kThreeBytes + 65536;  // U+10000..U+10FFFF
constexpr std::size_t kUtf8Units = kFourBytes + 0x100000;

// Whether the `count` bytes at s, a byte of 0xC0 or more and continuation
// bytes after it, begin a well-formed UTF-8 sequence that needs more bytes
// than they are: the bytes after them could still make it whole.
bool Utf8SequenceCanGrow(const unsigned char* s, std::size_t count) {
  const unsigned char b = s[0];
  const std::size_t needs =
      b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (count >= needs) return false;  // whole already, or no lead at all
  if (count < 2) return true;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b == 0xE0) lo = 0xA0;
  if (b == 0xED) hi = 0x9F;
  if (b == 0xF0) lo = 0x90;
  if (b == 0xF4) hi = 0x8F;
  return s[1] >= lo && s[1] <= hi;  // the third, if there, is a continuation
}

// The code point of a well-formed UTF-8 sequence of two to four bytes.
std::size_t CodePoint(const unsigned char* s, std::size_t length) {
  std::size_t c = s[0] & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (s[i] & 0x3FU);
  return c;
}

}  // namespace

std::size_t UnitCutter::Boundary(std::string_view text, std::size_t at,
                                 bool startsOnBoundary) const {
  if (at == 0 && !startsOnBoundary) return std::string_view::npos;
  if (at == 0 || at >= text.size()) return std::min(at, text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // Back to the nearest point that is a boundary whatever came before:
  // in most texts a byte or two away; the start of `text` is one too,
  // where it starts on a boundary.
  std::size_t from = at;
  while (from > 0 && !StartsUnit(cutter_, p, from)) --from;
  if (from == at) return at;
  if (from == 0 && !startsOnBoundary) return std::string_view::npos;
  if (cutter_.kind == CodePageKind::DoubleByte || cutter_.kind == CodePageKind::SingleByte) {
    // Every byte from `from` to `at` starts a two-byte unit where a unit
    // starts on it (a lead byte, or a CR before LF): they pair up.
    return from + ((at - from) & ~std::size_t{1});
  }
  // UTF-8 and EUC-JP: units of several lengths, cut from `from` on.
  for (;;) {
    const std::size_t n = (*this)(text.substr(from));
    if (from + n > at) return from;
    from += n;
  }
}

std::size_t UnitCutter::CertainEnd(std::string_view text) const {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return 0;
  if (cutter_.kind == CodePageKind::Utf8) {
    if (p[n - 1] == detail::kCr) return n - 1;
    // A lead byte up to three bytes back, with only continuation bytes
    // after it, that fewer bytes than its sequence needs follow.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
      const std::size_t at = n - back;
      if (p[at] < 0x80) return n;
      if (p[at] >= 0xC0) return Utf8SequenceCanGrow(p + at, back) ? at : n;
    }
    return n;
  }
  if (cutter_.kind == CodePageKind::EucJp) {
    // A CR, or a byte alone that could start a unit of more: 0x8E, 0x8F
    // or one of 0xA1 to 0xFE; after an 0x8F alone, which could still take
    // it and one more, from that 0x8F.
    const auto high = [](unsigned char c) { return c >= 0xA1 && c <= 0xFE; };
    const unsigned char b = p[n - 1];
    if (b == detail::kCr) return n - 1;
    if (!(high(b) || b == 0x8E || b == 0x8F) || LastBoundary(text, n - 1) != n - 1) return n;
    if (n >= 2 && p[n - 2] == 0x8F && high(b) && LastBoundary(text, n - 2) == n - 2) return n - 2;
    return n - 1;
  }
  const unsigned char last = p[n - 1];
  if (last != detail::kCr && !cutter_.leadByte[last]) return n;
  // Whether that byte starts a unit or ends one.
  return LastBoundary(text, n - 1) == n - 1 ? n - 1 : n;
}

std::size_t UnitCutter::unitNumbers() const noexcept {
  switch (cutter_.kind) {
    case CodePageKind::Utf8: return kUtf8Units;
    case CodePageKind::EucJp: return kThreeBytes + 65536;  // 0x8F and two bytes
    default: return kThreeBytes;
  }
}

std::size_t UnitCutter::NumberOf(std::string_view unit) const noexcept {
  const auto* u = reinterpret_cast<const unsigned char*>(unit.data());
  switch (unit.size()) {
    case 1:
      return u[0];
    case 2:
      return kPairs + ((std::size_t{u[0]} << 8) | u[1]);
    case 3:
      // EUC-JP's 0x8F and two bytes, or a three-byte UTF-8 character.
      if (cutter_.kind == CodePageKind::EucJp) return kThreeBytes + ((std::size_t{u[1]} << 8) | u[2]);
      return kThreeBytes + CodePoint(u, 3);
    default:  // a four-byte UTF-8 character, the longest unit
      return kFourBytes + CodePoint(u, 4) - 0x10000;
  }
}

}  // namespace porone
