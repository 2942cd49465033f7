#include "text_pass.h"

#include <algorithm>

namespace porone::cli {
namespace {

constexpr unsigned char kCr = 0x0D;
constexpr std::size_t kTwoByteBits = 256;
constexpr std::size_t kThreeByteBits = 256 + 65536;

}  // namespace

UniquePass::UniquePass(const Filter& filter)
    : filter_(&filter),
      cut_(filter.codePage()),
      joiner_(cut_.maxUnitLength()),
      seenBits_((kThreeByteBits + 65536) / 64, 0) {}

std::size_t UniquePass::TakeUnits(std::string_view text,
                                  std::size_t decided, std::string& out) {
  std::size_t p = 0;
  while (p < decided) {
    // ASCII but CR is a unit of one byte in every code page, and most of a
    // text: decide it without cutting.
    const auto b = static_cast<unsigned char>(text[p]);
    if (b < 0x80 && b != kCr) {
      if (FirstTime(std::size_t{b})) filter_->Append(text.substr(p, 1), out);
      ++p;
      continue;
    }
    const std::string_view unit = text.substr(p, cut_(text.substr(p)));
    if (FirstTime(unit)) filter_->Append(unit, out);
    p += unit.size();
  }
  return p;
}

bool UniquePass::FirstTime(std::string_view unit) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(unit[i]));
  };
  switch (unit.size()) {
    case 1:
      return FirstTime(byte(0));
    case 2:
      return FirstTime(kTwoByteBits + ((byte(0) << 8) | byte(1)));
    case 3:
      if (byte(0) != kCr) {
        // A well-formed three-byte sequence: its code point names it.
        return FirstTime(kThreeByteBits + (((byte(0) & 0x0F) << 12) |
                                           ((byte(1) & 0x3F) << 6) |
                                           (byte(2) & 0x3F)));
      }
      break;
    default:
      break;
  }
  std::uint64_t key = unit.size();
  for (std::size_t i = 0; i < unit.size(); ++i) key = (key << 8) | byte(i);
  return seenLong_.insert(key).second;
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
