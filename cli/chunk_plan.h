// Where the chunks of porone-filter -j end: each starts and ends on a unit
// boundary, so that it filters exactly as that stretch does inside the
// whole text. Pure functions of the bytes, tested on their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "porone/filter.h"

namespace porone::cli {

// The end of a chunk of a regular file.
struct ChunkEnd {
  std::size_t size = 0;  // from the chunk's start
  bool last = false;     // the file ends within it, as far as was seen
};

// Plans a chunk of at most `view` bytes from its last bytes: `tail` holds
// the chunk's bytes from `tailAt` on, which are view - tailAt bytes where
// the file goes on that far, fewer where it ends sooner. The chunk ends on
// the last boundary that leaves its final undecided bytes (a unit's length
// less one) to the next chunk:
// - where the file ends within the view, at the view (a worker reads up to
//   the file's end); the chunk is the last;
// - where the tail is the whole chunk (tailAt 0), on its last boundary;
// - else on the tail's last sure boundary, which is one whatever came
//   before it. None where the tail holds no such point (a run of lead
//   bytes): then the whole chunk decides, through ChunkEndIn.
std::optional<ChunkEnd> PlanChunkEnd(const UnitCutter& cutter, std::string_view tail,
                                     std::size_t tailAt, std::size_t view);

// Where a chunk whose bytes are `chunk`, from a unit boundary on, ends:
// with `more` input after them, on the last boundary before its final
// undecided bytes, which go on with the next chunk (`chunk` is longer than
// they are); else at its end.
std::size_t ChunkEndIn(const UnitCutter& cutter, std::string_view chunk, bool more);

// The bytes at a chunk's end that PlanChunkEnd is given: in most texts a
// boundary is a byte or two back.
inline constexpr std::size_t kChunkTail = 64;

}  // namespace porone::cli
