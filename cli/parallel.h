// porone-filter on several cores: the input is cut into chunks that start
// and end on unit boundaries (chunk_plan.h), the chunks are filtered at
// the same time on worker threads, and their results are written in input
// order (chunk_ring.h).
//
// A chunk that starts on a unit boundary and ends on one filters exactly
// as that stretch does inside the whole text, so the output is byte for
// byte that of the one-thread stream. The chunks keep their size and
// memory stays bounded whatever the input holds.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chunk_ring.h"
#include "encoding.h"
#include "io.h"
#include "porone/filter.h"
#include "text_pass.h"

namespace porone::cli {

// The number of filtering threads when -j is not given: the cores this
// process may run on (sched_getaffinity), at most kMaxDefaultThreads.
inline constexpr unsigned kMaxDefaultThreads = 16;
unsigned DefaultThreads();

// The size of the chunks the input is cut into: a few hand-overs between
// the threads a megabyte, while each worker reads and filters its chunk in
// blocks (kBlockSize) that stay in its cache. Tests make it small through
// PORONE_FILTER_CHUNK_FOR_TESTS, so that short texts cross many chunk
// boundaries; nothing else should set it.
inline constexpr std::size_t kChunkSize = 256 * 1024;
std::size_t ChunkSize();

// Filters inputs one after the other, each as a text of its own, on
// `threads` worker threads; the caller's thread reads (or, for a regular
// file, plans the chunks) and the workers write. The threads start with
// the first input that needs them and live until the ParallelFilter ends.
//
// Memory, whatever the input's size: 2 * threads + 2 chunks in flight, and
// for each worker a block (kBlockSize) and a result: results of (3 *
// threads + 2) chunk sizes at most and the blocks, 7 MiB with 8 threads and
// 13.5 MiB with 16; from a pipe the chunks' bytes too, (2 * threads + 2)
// chunk sizes more.
//
// Every input is read, regular files too: a mapped file that another
// program cuts short kills the process with SIGBUS at the first page past
// the new end, and no check of the size beforehand can close that window.
// A regular file is read by the workers, each its own chunk with pread(2),
// so that the copying out of the system's file cache is shared out like
// the filtering. A file that shrinks ends at the first chunk that finds
// less than it was to hold, one that grows at the end it has when the
// planning gets there; either way the run ends cleanly.
class ParallelFilter {
 public:
  ParallelFilter(const Filter& filter, unsigned threads,
                 std::size_t chunkSize = ChunkSize());
  ~ParallelFilter();
  ParallelFilter(const ParallelFilter&) = delete;
  ParallelFilter& operator=(const ParallelFilter&) = delete;

  // As FilterInput in io.h: reads `fd` to its end as one text and writes
  // its result to `out`; returns 0 or the errno of the read that failed
  // (the units read before it are filtered and written). Stops reading as
  // soon as the output has failed. A regular file of at most two chunks
  // goes through `pass` and `buffer` on this thread instead, as does every
  // input when the threads cannot be started.
  // With a `watch`, the workers look at each chunk's bytes too, and the
  // watch is told of the chunks in order as they are written (`pass`
  // watches by itself).
  int FilterInput(int fd, std::span<char> buffer, TextPass& pass, Output& out,
                  TextWatch* watch = nullptr);

 private:
  // A worker's own buffers, which stay in its cache.
  struct Worker {
    std::unique_ptr<char[]> block;  // kBlockSize bytes of a file chunk
    std::string result;
    bool kept = true;  // `result` is still its buffer, not left with a chunk
    // Its results' buffers that the writer has given back, for the next
    // results once `result` waits with its chunk.
    std::mutex mutex;
    std::vector<std::string> spare;
  };
  // The input whose chunks are being written, as the writing worker in
  // turn keeps it.
  struct Written {
    Output* out = nullptr;
    bool dropping = false;  // the file was cut short: the rest is dropped
    int error = 0;
    off_t end = -1;         // where the written chunks end in the file
    TextWatch* watch = nullptr;
  };

  // Starts the threads, once; false where they cannot be had.
  bool Start();
  void ShutDown();
  void Work(Worker& worker);
  // A buffer for the worker's next result: `result` where it was kept,
  // else one the writer gave back, else a new one.
  void NextResult(Worker& worker);
  // Reads a chunk of a file (where the chunk names one) and filters it.
  void FilterChunk(Chunk& chunk, Worker& worker);
  // Looks at a chunk's bytes, which `look` has seen, for the watch.
  void Looked(Chunk& chunk, TextWatch* look) const;
  // Writes a chunk's result, chunks in input order, one at a time.
  void WriteChunk(const Chunk& chunk, std::string_view result);
  // Ends the reading of the input: the output failed, or the file was cut.
  void StopReading();

  const Filter& filter_;
  const UnitCutter cutter_;
  const std::size_t chunkSize_;
  const unsigned threads_;
  std::unique_ptr<ChunkRing> ring_;
  std::vector<std::unique_ptr<Worker>> workers_;
  Written written_;
  const TextCheck* check_ = nullptr;  // of the input, where it is watched
  std::atomic<bool> stop_{false};
  int wake_ = -1;  // an eventfd that ends the reading's wait on a pipe
  bool started_ = false;
  bool startFailed_ = false;
  std::vector<std::thread> running_;
};

}  // namespace porone::cli
