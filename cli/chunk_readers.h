// The reading of porone-filter -j: an input cut into chunks that start and
// end on unit boundaries (chunk_plan.h), published to the ring in input
// order (chunk_ring.h), on the calling thread. A regular file is only
// planned here, chunk by chunk, from the few bytes at each chunk's end,
// and the workers read the chunks themselves; any other input (a pipe, a
// terminal) is read here.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>

#include "chunk_ring.h"
#include "porone/filter.h"

namespace porone::cli {

// Room in a chunk beyond the chunk size: the bytes carried over from the
// chunk before (less than two units) fit in it with room to read.
inline constexpr std::size_t kChunkCarry = 16;

struct ChunkReading {
  ChunkRing& ring;
  const UnitCutter& cutter;
  std::size_t chunkSize;
  // Set where the output has failed or the file was found cut short: the
  // reading ends at the next chunk.
  const std::atomic<bool>& stop;
};

// Plans a regular file into chunks from `offset` on, to its end as the
// planning finds it, for the workers to read. The last chunk published
// says why the reading ended, where it did early.
void ShareOutFile(const ChunkReading& reading, int fd, off_t offset);

// Reads any input to its end into chunks. Each read that decides a unit
// makes a chunk, so that output keeps up with input that arrives slowly.
// Waits for input with poll, which `wake` (an eventfd) ends once the
// output has failed: a pipe whose writer never closes it ends then too.
void ReadStream(const ChunkReading& reading, int fd, int wake);

}  // namespace porone::cli
