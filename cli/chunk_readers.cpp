// The reading of porone-filter -j (chunk_readers.h).
#include "chunk_readers.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "chunk_plan.h"
#include "io.h"

namespace porone::cli {
namespace {

// Plans the chunk of `fd` that starts at `offset`.
void PlanFileChunk(const ChunkReading& reading, Chunk& chunk, int fd, off_t offset) {
  const std::size_t view = reading.chunkSize + kChunkCarry;
  const std::size_t look = std::min(view, kChunkTail);
  const std::size_t tailAt = view - look;
  chunk.offset = offset;
  char tail[kChunkTail];
  const ssize_t n = ReadAt(fd, tail, look, offset + static_cast<off_t>(tailAt));
  if (n < 0) {
    chunk.error = errno;
    chunk.last = true;
    return;
  }
  const std::optional<ChunkEnd> end = PlanChunkEnd(
      reading.cutter, {tail, static_cast<std::size_t>(n)}, tailAt, view);
  if (end) {
    chunk.file = fd;
    chunk.size = end->size;
    chunk.last = end->last;
    return;
  }
  // No sure boundary so near the end: the whole chunk tells, read here.
  if (!chunk.Reserve(view)) {
    chunk.error = ENOMEM;
    chunk.last = true;
    return;
  }
  const ssize_t all = ReadAt(fd, chunk.in.get(), view, offset);
  if (all < 0) {
    chunk.error = errno;
    chunk.last = true;
    return;
  }
  const auto read = static_cast<std::size_t>(all);
  chunk.last = read < view;
  chunk.size = ChunkEndIn(reading.cutter, {chunk.in.get(), read}, !chunk.last);
}

// Waits for the next byte of `fd`, or for `wake`: false then.
bool WaitForInput(int fd, int wake) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return true;  // the read says what is wrong
  }
  return fds[1].revents == 0;
}

// Reads into `chunk` after the `size` bytes it holds, until it is full, a
// read gives a unit that is certain, or the input ends (true then); the
// new size.
bool FillFromStream(const ChunkReading& reading, Chunk& chunk, std::size_t& size,
                    int fd, int wake) {
  while (size < chunk.capacity) {
    if (!WaitForInput(fd, wake)) return true;
    const ssize_t n = ::read(fd, chunk.in.get() + size, chunk.capacity - size);
    if (n < 0) {
      // Nothing yet from a descriptor left non-blocking: wait again.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      chunk.error = errno;
      return true;
    }
    if (n == 0) return true;
    size += static_cast<std::size_t>(n);
    if (reading.cutter.CertainEnd({chunk.in.get(), size}) > 0) return false;
  }
  return false;
}

}  // namespace

void ShareOutFile(const ChunkReading& reading, int fd, off_t offset) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  for (bool end = false; !end;) {
    Chunk* chunk = reading.ring.Claim();
    if (chunk == nullptr) return;
    if (reading.stop.load(std::memory_order_acquire)) {
      chunk->offset = offset;
      chunk->last = true;
    } else {
      PlanFileChunk(reading, *chunk, fd, offset);
    }
    end = chunk->last;
    offset += static_cast<off_t>(chunk->size);
    reading.ring.Publish();
  }
}

void ReadStream(const ChunkReading& reading, int fd, int wake) {
  // A pipe of a megabyte (what an unprivileged process may ask for)
  // instead of 64 KiB: the writer and this thread take turns sixteen
  // times less often, which on a busy machine decided whether -j ran
  // faster than -j 1 (bench/README.md). Not a pipe, or over the user's
  // limit: nothing changes.
  ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  const std::size_t capacity = reading.chunkSize + kChunkCarry;
  char carry[kChunkCarry];
  std::size_t carried = 0;
  for (bool end = false; !end;) {
    Chunk* chunk = reading.ring.Claim();
    if (chunk == nullptr) return;
    if (!chunk->Reserve(capacity)) {
      chunk->error = ENOMEM;
      chunk->last = true;
      reading.ring.Publish();
      return;
    }
    std::memcpy(chunk->in.get(), carry, carried);
    std::size_t size = carried;
    end = reading.stop.load(std::memory_order_acquire) ||
          FillFromStream(reading, *chunk, size, fd, wake);
    chunk->last = end;
    // A chunk of a stream ends where its units stop being certain, so that
    // a line that has arrived goes out before the next read.
    chunk->size = end ? size : reading.cutter.CertainEnd({chunk->in.get(), size});
    carried = size - chunk->size;
    std::memcpy(carry, chunk->in.get() + chunk->size, carried);
    reading.ring.Publish();
  }
}

}  // namespace porone::cli
