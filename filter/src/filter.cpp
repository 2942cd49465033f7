// The public API of the filter (porone/filter.h): the one-call filter, the
// compiled Filter and the StreamFilter. The filtering itself is the
// kernels' (dispatch.cpp picks one).
#include "porone/filter.h"

#include "dispatch.h"
#include "result_pages.h"

namespace porone {
namespace {

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Filters the units of `piece` that start before `decided` and returns the
// offset of the first unit left.
std::size_t FilterPiece(const detail::ConditionTable& table,
                        std::string_view piece, std::size_t decided,
                        std::string& out) {
  // The end of the whole piece is passed along with the stop, so a unit that starts before
  // `decided` can still be cut using the bytes after it.
  const unsigned char* p = Bytes(piece);
  return static_cast<std::size_t>(
      detail::FilterRange(table, p, p + decided, p + piece.size(), out) - p);
}

}  // namespace

std::string FilterText(std::string_view source, std::string_view condition,
                       FilterMode mode, CodePage codePage) {
  std::string result;
  // Answers the cases with an empty result before a Filter is built, which would allocate and fill
  // tables of 65536 entries.
  if (source.empty() || (condition.empty() && mode == FilterMode::Include)) {
    return result;
  }
  Filter(condition, mode, codePage).Append(source, result);
  return result;
}

std::size_t UnitLength(std::string_view text, CodePage codePage) {
  return UnitCutter(codePage)(text);
}

Filter::Filter(std::string_view condition, FilterMode mode, CodePage codePage)
    : table_(std::make_unique<detail::ConditionTable>(condition, mode,
                                                      codePage)) {}
// Defaulted here, where ConditionTable is a complete type. Moving takes the table away, so a
// moved-from Filter may only be assigned to or destroyed.
Filter::~Filter() = default;
Filter::Filter(Filter&&) noexcept = default;
Filter& Filter::operator=(Filter&&) noexcept = default;

CodePage Filter::codePage() const noexcept { return table_->codePage(); }

// Adds to what `out` already holds. With an empty condition no unit needs cutting: the source is
// dropped or copied whole.
void Filter::Append(std::string_view source, std::string& out) const {
  if (table_->passesNothing() || source.empty()) return;
  if (table_->passesEverything()) {
    out.append(source);
    return;
  }
  const auto* p = Bytes(source);
  detail::FilterIntoResult(*table_, p, p + source.size(), out);
}

std::string Filter::operator()(std::string_view source) const {
  std::string out;
  Append(source, out);
  return out;
}

// Keeps a pointer, not a copy: the Filter must outlive this object and must not be moved from
// meanwhile.
StreamFilter::StreamFilter(const Filter& filter)
    : filter_(&filter),
      joiner_(UnitCutter(filter.codePage())) {}

// With an empty condition the block is settled here and never reaches joiner_, so nothing of it
// waits for Finish.
void StreamFilter::Feed(std::string_view block, std::string& out) {
  const detail::ConditionTable& table = *filter_->table_;
  if (table.passesNothing()) return;
  if (table.passesEverything()) {
    out.append(block);
    return;
  }
  // The offset returned tells joiner_ where the first unit not yet filtered starts.
  joiner_.Feed(block, [&](std::string_view piece, std::size_t decided) {
    return FilterPiece(table, piece, decided, out);
  });
}

// Call after the last Feed: a unit split at the end of a block may stay undecided until then.
void StreamFilter::Finish(std::string& out) {
  const detail::ConditionTable& table = *filter_->table_;
  joiner_.Finish([&](std::string_view piece, std::size_t decided) {
    return FilterPiece(table, piece, decided, out);
  });
}

}  // namespace porone
