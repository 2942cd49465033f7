#include "text_pass.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace porone::cli {
namespace {

constexpr unsigned char kCr = 0x0D;
constexpr std::size_t kTwoByteBits = 256;
constexpr std::size_t kThreeByteBits = 256 + 65536;

// Well-formed UTF-8 as Unicode defines it: by its first byte, a sequence's
// length and the range of its second byte (which rules out overlong forms,
// surrogates and anything above U+10FFFF); every later byte is 80..BF.
struct Utf8Lead {
  unsigned char length, low, high;
};

constexpr Utf8Lead LeadOf(unsigned b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {1, 0, 0};
}

constexpr auto kLeads = [] {
  std::array<Utf8Lead, 256> leads{};
  for (unsigned b = 0; b < 256; ++b) leads[b] = LeadOf(b);
  return leads;
}();

// The well-formed sequence at p (1 to 4 bytes), or 1 where none starts.
std::size_t SequenceLength(const unsigned char* p, std::size_t size) {
  const Utf8Lead lead = kLeads[p[0]];
  if (lead.length == 1 || size < lead.length) return 1;
  if (p[1] < lead.low || p[1] > lead.high) return 1;
  for (std::size_t i = 2; i < lead.length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 1;
  }
  return lead.length;
}

}  // namespace

std::size_t Utf8UnitLength(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // A CR takes the unit after it along.
  if (p[0] != kCr) return SequenceLength(p, text.size());
  return text.size() > 1 ? 1 + SequenceLength(p + 1, text.size() - 1) : 1;
}

UniquePass::UniquePass(const Filter& filter)
    : filter_(&filter),
      codePage_(filter.codePage()),
      maxUnit_(codePage_ == kCodePageUtf8 ? 5 : 2),
      seenBits_((kThreeByteBits + 65536) / 64, 0) {
  if (codePage_ != kCodePageUtf8) {
    for (unsigned b = 0; b < 256; ++b) {
      const char probe[2] = {static_cast<char>(b), 'A'};
      startsTwoByteUnit_[b] = UnitLength({probe, 2}, codePage_) == 2;
    }
  }
}

std::size_t UniquePass::TakeUnits(std::string_view text, std::size_t stop,
                                  bool atEnd, std::string& out) {
  // A unit that starts maxUnit_ bytes or more before the end of what is
  // known is decided whatever follows.
  const std::size_t size = text.size();
  const std::size_t decided =
      atEnd ? stop
            : std::min(stop, size >= maxUnit_ ? size - maxUnit_ + 1 : 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t p = 0;
  if (codePage_ != kCodePageUtf8) {
    while (p < decided) {
      const unsigned b = bytes[p];
      const bool two = startsTwoByteUnit_[b] && p + 1 < size;
      if (FirstTime(two ? kTwoByteBits + ((b << 8) | bytes[p + 1]) : b)) {
        filter_->Append(text.substr(p, two ? 2 : 1), out);
      }
      p += two ? 2 : 1;
    }
    return p;
  }
  while (p < decided) {
    const std::size_t n =
        bytes[p] < 0x80 && bytes[p] != kCr
            ? 1
            : Utf8UnitLength(text.substr(p, std::min(size - p, maxUnit_)));
    const std::string_view unit = text.substr(p, n);
    if (FirstTime(unit)) filter_->Append(unit, out);
    p += n;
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
