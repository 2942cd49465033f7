// porone's character filter: keeps or removes the listed characters of a text.
//
// A text is a byte string in one code page. It is cut into character units
// from its first byte on:
//   * everywhere: CR LF is one unit; a CR before anything else, or at the
//     very end, is a unit alone, and the unit after it is cut as usual;
//   * double-byte code pages (932, 936, 949, 950, 1361): a lead byte of the
//     code page starts a two-byte unit, whatever the next byte is (a CR
//     included); a lead byte that is the last byte is a unit alone; every
//     other byte is a unit of its own. So a double-byte character is one
//     unit, and a trail byte is never looked at on its own.
//   * EUC-JP (20932): two bytes of 0xA1 to 0xFE are one unit (JIS X 0208),
//     0x8E and one such byte another (a half-width kana), 0x8F and two such
//     bytes another (JIS X 0212); every other byte, and one of these whose
//     bytes do not follow, is a unit of its own, so ASCII is always itself.
//   * single-byte code pages: every byte but the CR of CR LF is a unit of
//     its own.
//   * UTF-8 (65001): one well-formed UTF-8 sequence is a unit; a byte that
//     starts no well-formed sequence is a unit alone.
// Units compare byte for byte: no case folding, no width folding, no
// normalisation. The result is the source units that pass, in source order.
//
// Every input is valid, ill-formed text included. The only failure is
// exhausted memory, reported as std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "porone/codepage.h"
#include "porone/detail/units.h"

namespace porone {

enum class FilterMode {
  Include,  // keep only the characters listed in the condition
  Exclude,  // remove the characters listed in the condition
};

// The characters of `source` that pass `condition` in `mode`, in source
// order. An empty condition lists nothing: Include keeps nothing of the
// source, Exclude keeps all of it.
std::string FilterText(std::string_view source, std::string_view condition,
                       FilterMode mode, CodePage codePage);

// The length in bytes (1 to 4) of the unit at the front of a non-empty
// `text`, as FilterText cuts it. For many units, use a UnitCutter.
std::size_t UnitLength(std::string_view text, CodePage codePage);

namespace detail {
class ConditionTable;
}

// Cuts texts of one code page into units exactly as FilterText does, with
// the code page's tables built once.
class UnitCutter {
 public:
  explicit UnitCutter(CodePage codePage) : cutter_(codePage) {}

  // The length of the unit at the front of a non-empty `text`.
  std::size_t operator()(std::string_view text) const noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return cutter_.UnitLength(p, p + text.size());
  }
  // The longest unit (2, 3 in EUC-JP, 4 in UTF-8). A unit is decided by this many
  // bytes from its start, or by the end of the text.
  std::size_t maxUnitLength() const noexcept {
    return detail::MaxUnitLength(cutter_.kind);
  }
  CodePageKind kind() const noexcept { return cutter_.kind; }

  // The last unit boundary at or before `at` (at most text.size()) in
  // `text`, which starts on a boundary. Units are cut with the end of
  // `text` as the end of the text, so the units that start before `at`
  // must be decided by the bytes of `text`: `at` is at most
  // text.size() - (maxUnitLength() - 1), or text is the whole rest. Where
  // a byte cannot be inside a unit this is a few bytes' look back; only a
  // stretch where every byte may be (all lead bytes) is walked from its
  // start, or from the start of `text`.
  std::size_t LastBoundary(std::string_view text, std::size_t at) const {
    return Boundary(text, at, true);
  }
  // The same for a `text` that may start inside a unit: npos where its
  // bytes before `at` hold no point that is a boundary whatever came
  // before them.
  std::size_t LastSureBoundary(std::string_view text, std::size_t at) const {
    return Boundary(text, at, false);
  }

  // Where the units of `text`, which starts on a boundary, stop being
  // certain: text.size(), or the start of its last unit where bytes after
  // `text` could still make that unit longer: a CR at the end (CR LF), a
  // lead byte that starts a unit at the end, or in UTF-8 the first bytes
  // of a well-formed sequence. What comes before it is cut as it would be
  // whatever follows, so a stream may hand it on at once.
  std::size_t CertainEnd(std::string_view text) const;

  // Every unit of the code page has a number of its own below
  // unitNumbers(), the same wherever the unit stands: by its bytes for a
  // unit of one or two bytes and for EUC-JP's of three, by its character
  // for the longer ones of UTF-8. 65,792 numbers in a double-byte or
  // single-byte code page, 131,328 in EUC-JP, 1,179,904 in UTF-8.
  std::size_t unitNumbers() const noexcept;
  // The number of one unit, as this cutter cuts it.
  std::size_t NumberOf(std::string_view unit) const noexcept;

 private:
  std::size_t Boundary(std::string_view text, std::size_t at,
                       bool startsOnBoundary) const;

  detail::Cutter cutter_;
};

// A condition compiled once, for filtering many texts or a stream.
class Filter {
 public:
  Filter(std::string_view condition, FilterMode mode, CodePage codePage);
  ~Filter();
  Filter(Filter&&) noexcept;
  Filter& operator=(Filter&&) noexcept;

  // Appends the passing units of the whole text `source` to `out`.
  void Append(std::string_view source, std::string& out) const;
  std::string operator()(std::string_view source) const;

  CodePage codePage() const noexcept;

 private:
  friend class StreamFilter;
  std::unique_ptr<const detail::ConditionTable> table_;
};

// Joins the blocks of a text that arrives in blocks into pieces that start
// on unit boundaries. After each block, every unit that is certain is
// handed on; only a last unit that the next bytes could still make longer
// (UnitCutter::CertainEnd: at most three bytes) is held back, until the
// next block (or the end of the text) decides it. So a line that has
// arrived is never kept waiting for the next one.
class BlockJoiner {
 public:
  // Cuts as `cut` does.
  explicit BlockJoiner(const UnitCutter& cut) : cut_(cut) {}

  // Hands the text so far to `take` as take(piece, decided): `take` handles
  // the units of `piece` that start before offset `decided`, each cut with
  // the end of `piece` as the end of the text, and returns the offset where
  // the first unit it left alone starts.
  template <class Take>
  void Feed(std::string_view block, Take&& take) {
    if (heldSize_ > 0) {
      // The held bytes and enough of this block to decide their unit.
      char joined[sizeof(held_) + 8];
      const std::size_t maxUnit = cut_.maxUnitLength();
      const std::size_t more = block.size() < maxUnit ? block.size() : maxUnit;
      std::memcpy(joined, held_, heldSize_);
      std::memcpy(joined + heldSize_, block.data(), more);
      const std::string_view piece(joined, heldSize_ + more);
      const std::size_t used =
          take(piece, std::min(heldSize_, cut_.CertainEnd(piece)));
      if (used < heldSize_) {
        // The block was too short to decide it, and went into `joined`
        // whole.
        Hold(piece.substr(used));
        return;
      }
      block.remove_prefix(used - heldSize_);
      heldSize_ = 0;
    }
    Hold(block.substr(take(block, cut_.CertainEnd(block))));
  }

  // The end of the text: hands over what was held back, all of it decided
  // now, and makes ready for a new text.
  template <class Take>
  void Finish(Take&& take) {
    if (heldSize_ > 0) take(std::string_view(held_, heldSize_), heldSize_);
    heldSize_ = 0;
  }

 private:
  void Hold(std::string_view rest) {
    std::memcpy(held_, rest.data(), rest.size());
    heldSize_ = rest.size();
  }

  UnitCutter cut_;
  char held_[8];
  std::size_t heldSize_ = 0;
};

// Filters one text that arrives in blocks. The output, added up over all
// Feed calls and Finish, is byte for byte FilterText over the whole text,
// wherever the blocks are cut: a unit cut in two by a block boundary is held
// back until its end arrives. Memory stays constant whatever the length.
class StreamFilter {
 public:
  explicit StreamFilter(const Filter& filter);

  // Appends to `out` the passing units that are complete so far.
  void Feed(std::string_view block, std::string& out);
  // Ends the text: appends what was held back, and starts a new text.
  void Finish(std::string& out);

 private:
  const Filter* filter_;
  BlockJoiner joiner_;
};

}  // namespace porone
