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

// Filters the units of `piece` that start before `decided` and returns the
// offset of the first unit left.
std::size_t FilterPiece(const ConditionTable& table, std::string_view piece,
                        std::size_t decided, std::string& out) {
  const unsigned char* p = Bytes(piece);
  return static_cast<std::size_t>(
      FilterRange(table, p, p + decided, p + piece.size(), out) - p);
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

StreamFilter::StreamFilter(const Filter& filter)
    : filter_(&filter),
      joiner_(detail::MaxUnitLength(filter.table_->cutter().kind)) {}

void StreamFilter::Feed(std::string_view block, std::string& out) {
  const detail::ConditionTable& table = *filter_->table_;
  if (table.passesNothing()) return;
  joiner_.Feed(block, [&](std::string_view piece, std::size_t decided) {
    return detail::FilterPiece(table, piece, decided, out);
  });
}

void StreamFilter::Finish(std::string& out) {
  const detail::ConditionTable& table = *filter_->table_;
  joiner_.Finish([&](std::string_view piece, std::size_t decided) {
    return detail::FilterPiece(table, piece, decided, out);
  });
}

}  // namespace porone
