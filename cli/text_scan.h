// The look at a block of units that tells whether all of them are
// characters of an encoding, and where the first that is not starts: at
// the speed the memory allows where the answer is yes, which it is for
// nearly every text, and exact unit by unit only where it is no.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "porone/filter.h"

namespace porone::cli {

class TextScan {
 public:
  // `isCharacter` says whether one unit, as `cut` cuts it (one or two
  // bytes; a lead byte alone where the text ends), reads as a character.
  // It is asked once for each possible unit here, never while scanning.
  // UTF-8 needs none: its rule is checked as it is.
  TextScan(const UnitCutter& cut,
           const std::function<bool(std::string_view unit)>& isCharacter);

  // Whether every unit of `units` is a character. `units` starts and ends
  // on unit boundaries, cut with its end as the end of the text. Any number
  // of threads may ask at once. Only UTF-8 is looked at by blocks; in the
  // other encodings this walks unit by unit, as FirstInvalid does.
  bool Clean(std::string_view units) const;
  // The offset of the first unit of `units` that is no character, or npos.
  std::size_t FirstInvalid(std::string_view units) const;

  // The ways of scanning, to compare them: the quickest this processor
  // runs is the one Clean takes.
  enum class Way { Portable, Avx2 };
  bool Clean(std::string_view units, Way way) const;
  static Way Quickest();

 private:
  bool Utf8Clean(std::string_view text, Way way) const;

  bool utf8_;
  // By the unit's first byte and the byte after it: the unit's length (1
  // or 2), with kNoCharacter where it is none.
  std::vector<std::uint8_t> unit_;
  std::uint8_t last_[256] = {};  // the same for the text's last byte
  // EUC-JP's units of three bytes, 0x8F and two: by their last two bytes,
  // whether they are a character.
  bool eucJp_ = false;
  std::vector<bool> triple_;
  Way way_;
};

}  // namespace porone::cli
