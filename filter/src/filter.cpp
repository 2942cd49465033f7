#include "porone/filter.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kernels.h"
#include "porone/filter_kernel.h"

namespace porone {
namespace detail {

const unsigned char* FilterUnitsPortable(const ConditionTable& table,
                                         const unsigned char* p,
                                         const unsigned char* stop,
                                         const unsigned char* end,
                                         std::string& out) {
  const Cutter& cutter = table.cutter();
  const unsigned char* run = p;
  while (p < stop) {
    const std::size_t n = cutter.UnitLength(p, end);
    if (!table.Passes(p, n)) {
      out.append(reinterpret_cast<const char*>(run),
                 static_cast<std::size_t>(p - run));
      run = p + n;
    }
    p += n;
  }
  out.append(reinterpret_cast<const char*>(run),
             static_cast<std::size_t>(p - run));
  return p;
}

namespace {

Kernel FastestKernel() noexcept {
  return Avx2KernelRuns() ? Kernel::Avx2 : Kernel::Portable;
}

std::atomic<Kernel>& CurrentKernel() noexcept {
  static std::atomic<Kernel> kernel{FastestKernel()};
  return kernel;
}

// The units that start before `stop`, by the kernel in use; the block
// kernel leaves the last bytes to the portable loop.
const unsigned char* FilterRange(const ConditionTable& table,
                                 const unsigned char* p,
                                 const unsigned char* stop,
                                 const unsigned char* end, std::string& out) {
  if (CurrentKernel().load(std::memory_order_relaxed) == Kernel::Avx2) {
    p = FilterBlocksAvx2(table, p, stop, end, out);
  }
  return FilterUnitsPortable(table, p, stop, end, out);
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

bool KernelRuns(Kernel kernel) noexcept {
  switch (kernel) {
    case Kernel::Portable:
      return true;
    case Kernel::Avx2:
      return Avx2KernelRuns();
  }
  return false;
}

bool UseKernel(Kernel kernel) noexcept {
  if (!KernelRuns(kernel)) return false;
  CurrentKernel().store(kernel, std::memory_order_relaxed);
  return true;
}

Kernel KernelInUse() noexcept {
  return CurrentKernel().load(std::memory_order_relaxed);
}

}  // namespace detail

std::string FilterText(std::string_view source, std::string_view condition,
                       FilterMode mode, CodePage codePage) {
  std::string result;
  if (source.empty() || condition.empty()) return result;
  Filter(condition, mode, codePage).Append(source, result);
  return result;
}

std::size_t UnitLength(std::string_view text, CodePage codePage) {
  return UnitCutter(codePage)(text);
}


Filter::Filter(std::string_view condition, FilterMode mode, CodePage codePage)
    : table_(std::make_unique<detail::ConditionTable>(condition, mode,
                                                      codePage)) {}
Filter::~Filter() = default;
Filter::Filter(Filter&&) noexcept = default;
Filter& Filter::operator=(Filter&&) noexcept = default;

CodePage Filter::codePage() const noexcept { return table_->codePage(); }

void Filter::Append(std::string_view source, std::string& out) const {
  if (table_->passesNothing() || source.empty()) return;
  // The result is never longer than the source: reserve once, never grow.
  out.reserve(out.size() + source.size());
  const auto* p = detail::Bytes(source);
  const auto* end = p + source.size();
  detail::FilterRange(*table_, p, end, end, out);
}

std::string Filter::operator()(std::string_view source) const {
  std::string out;
  Append(source, out);
  return out;
}

StreamFilter::StreamFilter(const Filter& filter) : filter_(&filter) {}

void StreamFilter::Feed(std::string_view block, std::string& out) {
  const detail::ConditionTable& table = *filter_->table_;
  const std::size_t maxUnit = detail::MaxUnitLength(table.cutter().kind);
  if (table.passesNothing()) return;

  if (heldSize_ > 0) {
    // Finish the units held back from the last block with the first bytes
    // of this one. A unit is decided once maxUnit bytes from its start are
    // known.
    unsigned char joined[sizeof(held_) + 8];
    const std::size_t take = std::min(block.size(), maxUnit);
    std::memcpy(joined, held_, heldSize_);
    std::memcpy(joined + heldSize_, block.data(), take);
    const std::size_t size = heldSize_ + take;
    const std::size_t decided =
        std::min(heldSize_, size >= maxUnit ? size - maxUnit + 1 : 0);
    const unsigned char* p = detail::FilterUnitsPortable(
        table, joined, joined + decided, joined + size, out);
    const std::size_t used = static_cast<std::size_t>(p - joined);
    if (used < heldSize_) {
      // The block was shorter than a unit and went into `joined` whole.
      std::memcpy(held_, joined + used, size - used);
      heldSize_ = size - used;
      return;
    }
    block.remove_prefix(used - heldSize_);
    heldSize_ = 0;
  }

  const auto* p = detail::Bytes(block);
  const auto* end = p + block.size();
  const auto* stop = block.size() >= maxUnit ? end - (maxUnit - 1) : p;
  p = detail::FilterRange(table, p, stop, end, out);
  heldSize_ = static_cast<std::size_t>(end - p);
  std::memcpy(held_, p, heldSize_);
}

void StreamFilter::Finish(std::string& out) {
  const detail::ConditionTable& table = *filter_->table_;
  if (heldSize_ > 0 && !table.passesNothing()) {
    const auto* p = reinterpret_cast<const unsigned char*>(held_);
    detail::FilterUnitsPortable(table, p, p + heldSize_, p + heldSize_, out);
  }
  heldSize_ = 0;
}

}  // namespace porone
