#include "text_pass.h"

#include <algorithm>
#include <cstring>

namespace porone::cli {

UniquePass::UniquePass(const Filter& filter)
    : filter_(&filter),
      codePage_(filter.codePage()),
      maxUnit_(codePage_ == kCodePageUtf8 ? 5 : 2),
      seenShort_((256 + 65536) / 64, 0) {
  if (codePage_ != kCodePageUtf8) {
    for (unsigned b = 0; b < 256; ++b) {
      const char probe[2] = {static_cast<char>(b), 'A'};
      startsTwoByteUnit_[b] = UnitLength({probe, 2}, codePage_) == 2;
    }
  }
}

std::size_t UniquePass::Cut(std::string_view text) const {
  const auto b = static_cast<unsigned char>(text[0]);
  if (codePage_ != kCodePageUtf8) {
    return startsTwoByteUnit_[b] && text.size() > 1 ? 2 : 1;
  }
  // ASCII other than CR is a unit of its own; UnitLength decides the rest
  // from the next maxUnit_ bytes.
  if (b < 0x80 && b != '\r') return 1;
  return UnitLength(text.substr(0, maxUnit_), codePage_);
}

std::size_t UniquePass::TakeUnits(std::string_view text, std::size_t stop,
                                  bool atEnd, std::string& out) {
  std::size_t p = 0;
  while (p < stop && (atEnd || text.size() - p >= maxUnit_)) {
    const std::size_t n = Cut(text.substr(p));
    Take(text.substr(p, n), out);
    p += n;
  }
  return p;
}

void UniquePass::Take(std::string_view unit, std::string& out) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(unit[i]));
  };
  bool fresh;
  if (unit.size() <= 2) {
    const std::size_t i =
        unit.size() == 1 ? byte(0) : 256 + ((byte(0) << 8) | byte(1));
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    fresh = (seenShort_[i >> 6] & bit) == 0;
    seenShort_[i >> 6] |= bit;
  } else {
    std::uint64_t key = unit.size();
    for (std::size_t i = 0; i < unit.size(); ++i) key = (key << 8) | byte(i);
    fresh = seenLong_.insert(key).second;
  }
  if (fresh) filter_->Append(unit, out);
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
