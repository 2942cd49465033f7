// The pass that writes each distinct character once (text_pass.h): one bit
// for each unit number the library gives.
#include "text_pass.h"

namespace porone::cli {
// Adding 63 before the division rounds up to whole words, so 65 unit numbers take two; `cut_` must
// be initialised before `joiner_` and `seenBits_`, which are built from it.
UniquePass::UniquePass(const Filter& filter)
    : filter_(&filter),
      cut_(filter.codePage()),
      joiner_(cut_),
      seenBits_((cut_.unitNumbers() + 63) / 64, 0) {}

std::size_t UniquePass::TakeUnits(std::string_view text,
                                  std::size_t decided, std::string& out) {
  const char* const data = text.data();
  std::size_t p = 0;
  while (p < decided) {
    // The cutter sees the text beyond `decided`, so a unit that starts before that offset may end
    // after it, and the returned offset can then exceed `decided`.
    const std::string_view rest(data + p, text.size() - p);
    const std::string_view unit(data + p, cut_(rest));
    // The bit is set even for a unit the filter drops, so its repeats skip the filter too.
    if (FirstTime(unit)) filter_->Append(unit, out);
    p += unit.size();
  }
  return p;
}

bool UniquePass::FirstTime(std::string_view unit) {
  return FirstTime(cut_.NumberOf(unit));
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
