// porone-filter on several cores: the input is read in chunks that start
// and end on unit boundaries, the chunks are filtered at the same time on
// worker threads, and their results are written in input order.
//
// A chunk that starts on a unit boundary and ends on one filters exactly
// as that stretch does inside the whole text, so the output is byte for
// byte that of the one-thread stream. The library's UnitCutter says where
// the last boundary before a chunk's intended end is (LastBoundary); the
// chunks keep their size and memory stays bounded whatever the input holds.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "encoding.h"
#include "io.h"
#include "porone/filter.h"
#include "text_pass.h"

namespace porone::cli {

// The number of filtering threads when -j is not given: the cores this
// process may run on (sched_getaffinity), at most kMaxDefaultThreads.
inline constexpr unsigned kMaxDefaultThreads = 16;
unsigned DefaultThreads();

// The size of the chunks the input is cut into. A quarter megabyte keeps a
// chunk and its result in a core's second-level cache while each chunk
// still costs the threads only a few lock hand-overs. Tests make it small
// through PORONE_FILTER_CHUNK_FOR_TESTS, so that short texts cross many
// chunk boundaries; nothing else should set it.
inline constexpr std::size_t kChunkSize = 256 * 1024;
std::size_t ChunkSize();

// Filters inputs one after the other, each as a text of its own, on
// `threads` worker threads besides a reading thread and the caller's, which
// writes. The threads start with the first input that needs them and live
// until the ParallelFilter ends.
//
// Memory, whatever the input's size: 2 * threads + 2 chunks in flight, each
// with a buffer for its input and one for its result, so (2 * threads + 2)
// * 2 * (chunk size + 16) bytes: 9 MiB with 8 threads, 17 MiB with 16.
//
// Every input is read, regular files too: a mapped file that another
// program cuts short kills the process with SIGBUS at the first page past
// the new end, and no check of the size beforehand can close that window.
// A regular file is read by the workers themselves, each its own chunk with
// pread(2), so that the copying out of the system's file cache is shared
// out like the filtering; the reading thread only reads the few bytes
// before each chunk's end that tell where it may end. Other inputs are
// read by the reading thread. A file that shrinks ends at the first chunk
// that finds less than it was to hold, one that grows at the end it has
// when the reading gets there; either way the run ends cleanly.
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
  // With a `watch`, each chunk is checked on its worker too and handed to
  // the watch as it is written (`pass` watches by itself).
  int FilterInput(int fd, std::span<char> buffer, TextPass& pass, Output& out,
                  TextWatch* watch = nullptr);

 private:
  struct Slot {
    std::unique_ptr<char[]> in;  // the chunk's bytes, once read
    std::size_t size = 0;
    // Where not -1, the worker reads the chunk: `size` bytes of this file
    // from `offset` (for the last chunk, at most that many).
    int file = -1;
    off_t offset = 0;
    bool cut = false;   // the file held less than the chunk was to hold
    std::string out;
    bool filtered = false;
    bool last = false;  // the last chunk of its input
    int error = 0;      // on the last chunk: why reading ended early
    bool clean = true;  // all characters of the input's encoding
  };

  // Starts the threads, once; false where they cannot be had.
  bool Start();
  void ShutDown();
  void Read();
  // Reads an input to its end in chunks.
  void ReadInput(int fd, bool regular);
  // Cuts a regular file into chunks from `offset` on, for the workers to
  // read.
  void ShareOutFile(int fd, off_t offset);
  // Reads the chunk a slot names, on a worker.
  static void ReadChunk(Slot& slot);
  // pread(2) until `size` bytes or the end of the file: how many, or -1.
  static ssize_t ReadAt(int fd, char* data, std::size_t size, off_t offset);
  // The next slot to fill, once one is free; false when shutting down.
  // `stop` tells whether the output has failed.
  bool NextSlot(Slot*& slot, bool& stop);
  void Publish(Slot& slot);
  // Waits for the next byte of `fd`, or for the output to fail: false then.
  bool WaitForInput(int fd);
  void Work();
  void StopReading();

  const Filter& filter_;
  const UnitCutter cutter_;
  const std::size_t chunkSize_;
  const unsigned threads_;
  std::vector<Slot> slots_;

  std::mutex mutex_;
  std::condition_variable chunkFilled_;    // workers wait for a chunk
  std::condition_variable chunkFiltered_;  // the writer waits for the next
  std::condition_variable slotFreed_;      // the reader waits for room, or
                                           // for an input
  // Chunks are numbered over all inputs; chunk n lives in slot n % size.
  std::uint64_t filled_ = 0;     // chunks read
  std::uint64_t taken_ = 0;      // chunks taken by a worker
  std::uint64_t written_ = 0;    // chunks written (or dropped)
  int inputFd_ = -1;             // the input the reader is to read next
  bool inputRegular_ = false;
  bool stopReading_ = false;     // the output has failed
  bool inputCut_ = false;        // the file being read was cut short
  const TextCheck* check_ = nullptr;  // of the input being read, if any
  bool shutDown_ = false;

  int wake_ = -1;  // an eventfd that ends the reader's wait on a pipe
  bool started_ = false;
  bool startFailed_ = false;
  std::vector<std::thread> running_;
};

}  // namespace porone::cli
