#include "text_pass.h"

#include <algorithm>
#include <cstring>

namespace porone::cli {
namespace {

constexpr unsigned char kCr = 0x0D;
constexpr std::size_t kTwoByteBits = 256;
constexpr std::size_t kThreeByteBits = 256 + 65536;

}  // namespace

UniquePass::UniquePass(const Filter& filter)
    : filter_(&filter),
      cut_(filter.codePage()),
      maxUnit_(cut_.maxUnitLength()),
      seenBits_((kThreeByteBits + 65536) / 64, 0) {}

std::size_t UniquePass::TakeUnits(std::string_view text, std::size_t stop,
                                  bool atEnd, std::string& out) {
  // A unit that starts maxUnit_ bytes or more before the end of what is
  // known is decided whatever follows.
  const std::size_t size = text.size();
  const std::size_t decided =
      atEnd ? stop
            : std::min(stop, size >= maxUnit_ ? size - maxUnit_ + 1 : 0);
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
  if (heldSize_ > 0) {
    // Finish the units held back from the last block with the first bytes
    // of this one.
    char joined[sizeof held_ + 8];
    const std::size_t take = std::min(block.size(), maxUnit_);
    std::memcpy(joined, held_, heldSize_);
    std::memcpy(joined + heldSize_, block.data(), take);
    const std::size_t size = heldSize_ + take;
    const std::size_t used = TakeUnits({joined, size}, heldSize_, false, out);
    if (used < heldSize_) {
      // The block was shorter than a unit and went into `joined` whole.
      std::memmove(held_, joined + used, size - used);
      heldSize_ = size - used;
      return;
    }
    block.remove_prefix(used - heldSize_);
    heldSize_ = 0;
  }
  const std::size_t used = TakeUnits(block, block.size(), false, out);
  heldSize_ = block.size() - used;
  std::memcpy(held_, block.data() + used, heldSize_);
}

void UniquePass::Finish(std::string& out) {
  TakeUnits({held_, heldSize_}, heldSize_, true, out);
  heldSize_ = 0;
}

}  // namespace porone::cli
