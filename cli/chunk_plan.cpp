// Where the chunks of porone-filter -j end (chunk_plan.h).
#include "chunk_plan.h"

namespace porone::cli {

std::optional<ChunkEnd> PlanChunkEnd(const UnitCutter& cutter, std::string_view tail,
                                     std::size_t tailAt, std::size_t view) {
  // A file that ends exactly at the view fills the tail, so its chunk is not marked last here; the
  // next one comes up short instead.
  if (tailAt + tail.size() < view) return ChunkEnd{view, true};
  const std::size_t undecided = cutter.maxUnitLength() - 1;
  if (tailAt == 0) return ChunkEnd{cutter.LastBoundary(tail, tail.size() - undecided), false};
  const std::size_t sure = cutter.LastSureBoundary(tail, tail.size() - undecided);
  if (sure == std::string_view::npos) return std::nullopt;
  // The boundary counts from the tail's start: tailAt 36 and sure 60 give a size of 96.
  return ChunkEnd{tailAt + sure, false};
}

std::size_t ChunkEndIn(const UnitCutter& cutter, std::string_view chunk, bool more) {
  if (!more) return chunk.size();
  // The subtraction is unsigned, so a chunk shorter than the undecided bytes would wrap.
  return cutter.LastBoundary(chunk, chunk.size() - (cutter.maxUnitLength() - 1));
}

}  // namespace porone::cli
