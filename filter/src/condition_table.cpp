// Compiling a condition into its pass tables (condition_table.h).
#include "condition_table.h"

#include <algorithm>

namespace porone::detail {

// Cuts the condition into units with the cutter that serves the source, marks each as listed, then
// flips the tables in exclude mode, so that an entry of 1 means "passes" in both modes. An empty
// condition skips the loop, leaving all entries 0, or all 1 after the flip.
ConditionTable::ConditionTable(std::string_view condition, FilterMode mode,
                               CodePage codePage)
    : cutter_(codePage),
      codePage_(codePage),
      mode_(mode),
      passesNothing_(condition.empty() && mode == FilterMode::Include),
      passesEverything_(condition.empty() && mode == FilterMode::Exclude),
      passPair_(65536, 0) {
  eucJp_ = cutter_.kind == CodePageKind::EucJp;
  if (cutter_.kind == CodePageKind::Utf8 || eucJp_) passBmp_.assign(65536, 0);

  // First the listed units...
  const bool utf8 = cutter_.kind == CodePageKind::Utf8;
  std::array<bool, 256> listedLeads{};
  bool highByteAlone = false;
  const auto* p = reinterpret_cast<const unsigned char*>(condition.data());
  const auto* end = p + condition.size();
  while (p < end) {
    const std::size_t n = cutter_.UnitLength(p, end);
    if (n > 1 && !(utf8 && p[0] == kCr)) {
      listedLeads[p[0]] = true;
      if (utf8) fewListedLeadPairs_.push_back(PairKey(p));
    }
    if (n == 1 && p[0] >= 0x80) highByteAlone = true;
    if (n == 1) {
      passOne_[p[0]] = true;
    } else if (n == 2) {
      // The table still means "listed" here, so testing it before it is set below keeps a repeated
      // unit from being counted twice.
      if (!utf8 && !passPair_[PairKey(p)]) {
        fewListedPairs_.push_back(PairKey(p));
      }
      passPair_[PairKey(p)] = 1;
    } else if (n == 3) {
      passBmp_[eucJp_ ? EucJpThreeByteKey(p) : Utf8ThreeByteKey(p)] = 1;
    } else {
      listedLonger_.push_back(Key(p, n));
    }
    p += n;
  }
  std::sort(listedLonger_.begin(), listedLonger_.end());
  listedLonger_.erase(std::unique(listedLonger_.begin(), listedLonger_.end()),
                      listedLonger_.end());

  // ...then turned into what passes, so that no lookup has to ask the mode.
  if (mode == FilterMode::Exclude) {
    // listedLonger_ can't be flipped like the tables; PassesLonger applies the mode to it instead.
    for (bool& b : passOne_) b = !b;
    for (std::uint8_t& b : passPair_) b ^= 1;
    for (std::uint8_t& b : passBmp_) b ^= 1;
  }
  passOneRows_ = NibbleRows::Of(passOne_);
  leadRows_ = NibbleRows::Of(cutter_.leadByte);
  listedLeadRows_ = NibbleRows::Of(listedLeads);
  // An empty list with this flag true means no two-byte unit is listed; with it false, the list
  // was not kept.
  pairsAreFew_ = !utf8 && fewListedPairs_.size() <= kMostComparedPairs;
  if (!pairsAreFew_) fewListedPairs_.clear();
  // Units that share their first two bytes give equal keys: E3 81 82 and E3 81 84 both give
  // 0x81E3, which must count once against the limit.
  std::sort(fewListedLeadPairs_.begin(), fewListedLeadPairs_.end());
  fewListedLeadPairs_.erase(
      std::unique(fewListedLeadPairs_.begin(), fewListedLeadPairs_.end()),
      fewListedLeadPairs_.end());
  leadPairsAreFew_ = utf8 && fewListedLeadPairs_.size() <= kMostComparedPairs;
  if (!leadPairsAreFew_) fewListedLeadPairs_.clear();
  fitsRuns_ =
      std::count(listedLeads.begin(), listedLeads.end(), true) <=
          kMostRunLeads &&
      !(utf8 && highByteAlone);
}

bool ConditionTable::PassesLonger(const unsigned char* unit,
                                  std::size_t length) const {
  const bool listed =
      !listedLonger_.empty() &&
      std::binary_search(listedLonger_.begin(), listedLonger_.end(),
                         Key(unit, length));
  // In exclude mode an unlisted unit gives false == false, so it passes.
  return listed == (mode_ == FilterMode::Include);
}

}  // namespace porone::detail
