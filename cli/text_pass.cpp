// The pass that writes each distinct character once (text_pass.h): the
// units are numbered by their bytes or code point, one bit each.
#include "text_pass.h"

namespace porone::cli {
namespace {

constexpr unsigned char kCr = 0x0D;

// Where the bits of each kind of unit begin (see UniquePass::seenBits_).
// Units of one and two bytes are numbered by their bytes; the longer ones,
// which only UTF-8 has, by the code point of their character.
constexpr std::size_t kPairBits = 256;
constexpr std::size_t kThreeByteBits = kPairBits + 65536;       // U+0800..U+FFFF
constexpr std::size_t kCrTwoByteBits = kThreeByteBits + 65536;  // CR, U+0080..U+07FF
constexpr std::size_t kFourByteBits = kCrTwoByteBits + 2048;    // U+10000..U+10FFFF
constexpr std::size_t kCrThreeByteBits = kFourByteBits + 0x100000;
constexpr std::size_t kCrFourByteBits = kCrThreeByteBits + 65536;
constexpr std::size_t kUtf8Bits = kCrFourByteBits + 0x100000;

// The code point of a well-formed UTF-8 sequence of two to four bytes.
std::uint32_t CodePoint(const unsigned char* s, std::size_t length) {
  std::uint32_t c = s[0] & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (s[i] & 0x3FU);
  return c;
}

}  // namespace

UniquePass::UniquePass(const Filter& filter)
    : filter_(&filter),
      cut_(filter.codePage()),
      joiner_(cut_.maxUnitLength()),
      seenBits_(((cut_.maxUnitLength() > 2 ? kUtf8Bits : kThreeByteBits) + 63) / 64,
                0) {}

std::size_t UniquePass::TakeUnits(std::string_view text,
                                  std::size_t decided, std::string& out) {
  const char* const data = text.data();
  std::size_t p = 0;
  while (p < decided) {
    const std::string_view rest(data + p, text.size() - p);
    const std::string_view unit(data + p, cut_(rest));
    if (FirstTime(unit)) filter_->Append(unit, out);
    p += unit.size();
  }
  return p;
}

bool UniquePass::FirstTime(std::string_view unit) {
  const auto* u = reinterpret_cast<const unsigned char*>(unit.data());
  switch (unit.size()) {
    case 1:
      return FirstTime(std::size_t{u[0]});
    case 2:
      return FirstTime(kPairBits + ((std::size_t{u[0]} << 8) | u[1]));
    case 3:
      // A three-byte UTF-8 character, or CR and a two-byte one.
      if (u[0] != kCr) return FirstTime(kThreeByteBits + CodePoint(u, 3));
      return FirstTime(kCrTwoByteBits + CodePoint(u + 1, 2));
    case 4:
      if (u[0] != kCr) return FirstTime(kFourByteBits + CodePoint(u, 4) - 0x10000);
      return FirstTime(kCrThreeByteBits + CodePoint(u + 1, 3));
    default:  // CR and a four-byte character: the longest unit
      return FirstTime(kCrFourByteBits + CodePoint(u + 1, 4) - 0x10000);
  }
}

void UniquePass::Feed(std::string_view block, std::string& out) {
  joiner_.Feed(block, [&](std::string_view piece, std::size_t decided) {
    return TakeUnits(piece, decided, out);
  });
}

void UniquePass::Finish(std::string& out) {
  joiner_.Finish([&](std::string_view piece, std::size_t decided) {
    return TakeUnits(piece, decided, out);
  });
}

}  // namespace porone::cli
