// The chunks of porone-filter -j on their way from the reading to the
// output: a ring of slots that the reading fills in input order, workers
// take and filter at the same time, and that are written in input order.
//
// No thread of its own writes: the worker that finishes the chunk next in
// order writes it at once, from its own buffer, which is still in its
// cache, and then every chunk after it that is already filtered. A worker
// that finishes out of order leaves its result in the slot, taking the
// slot's empty buffer in exchange, and goes on with the next chunk.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace porone::cli {

// One chunk of an input, and what filtering it gave.
struct Chunk {
  // The bytes: `size` of them in `in`, read by the reading thread, or
  // where `file` is not -1, `size` bytes of it from `offset` (for the last
  // chunk, at most that many), read by the worker, which sets `size` to
  // what it found.
  std::unique_ptr<char[]> in;
  std::size_t capacity = 0;  // of `in`; none is allocated before it is needed
  std::size_t size = 0;
  int file = -1;
  off_t offset = 0;
  bool last = false;  // the last chunk of its input
  bool cut = false;   // the file held less than the chunk was to hold
  int error = 0;      // why reading ended early
  std::string out;    // a result left for the writer in turn
  // What the worker's look at its bytes found (TextWatch, where the input
  // is watched): where its first unit that is no character starts (npos:
  // nowhere), the bytes from there on, and its first bytes.
  std::size_t noCharacterAt = 0;
  std::string fromNoCharacter;
  std::string head;
  // `in` with room for `bytes`; false where it cannot be had.
  bool Reserve(std::size_t bytes);
};

class ChunkRing {
 public:
  explicit ChunkRing(std::size_t slots);

  // The next chunk to fill, once a slot is free, cleared but for its
  // buffers; null once closed.
  Chunk* Claim();
  // The chunk Claim gave, filled: for a worker to take.
  void Publish();
  // The next chunk to filter, once there is one; null once closed.
  Chunk* Take();

  // Hands over a filtered chunk, whose result is `result`, the worker's
  // buffer. The chunks are written in order, one at a time, by
  // write(chunk, result): this thread writes this one and those after it
  // that are waiting; where an earlier one is not yet written, the result
  // waits in the chunk and `result` comes back empty.
  template <class Write>
  void Complete(Chunk& chunk, std::string& result, Write&& write);

  // Waits until every chunk published is written.
  void WaitUntilWritten();
  // Ends every wait; Claim and Take give null from now on.
  void Close();

 private:
  Chunk& At(std::uint64_t number) { return slots_[number % slots_.size()]; }

  std::vector<Chunk> slots_;
  std::mutex mutex_;
  std::condition_variable published_;  // workers wait for a chunk
  std::condition_variable written_;    // the reading waits for room, or the end
  // Chunks are numbered over all inputs; chunk n lives in slot n % size.
  std::uint64_t filled_ = 0;     // chunks published
  std::uint64_t taken_ = 0;      // chunks taken by a worker
  std::uint64_t done_ = 0;       // chunks written
  std::vector<bool> waiting_;    // by slot: filtered, its result in `out`
  std::uint64_t wakeAt_ = 0;     // the reading waits until done_ is this
  bool writing_ = false;         // a worker is writing
  bool closed_ = false;
};

template <class Write>
void ChunkRing::Complete(Chunk& chunk, std::string& result, Write&& write) {
  const std::size_t slot = static_cast<std::size_t>(&chunk - slots_.data());
  std::unique_lock lock(mutex_);
  // The slot holds the one chunk of its own not yet written: this is the
  // next in order where the slot is the next one's.
  if (writing_ || done_ % slots_.size() != slot) {
    chunk.out.swap(result);
    waiting_[slot] = true;
    return;
  }
  writing_ = true;
  lock.unlock();
  write(chunk, std::string_view(result));
  for (;;) {
    lock.lock();
    if (++done_ == wakeAt_) written_.notify_one();
    const std::size_t next = done_ % slots_.size();
    if (done_ == filled_ || !waiting_[next]) break;
    waiting_[next] = false;
    lock.unlock();
    write(slots_[next], std::string_view(slots_[next].out));
    slots_[next].out.clear();
  }
  writing_ = false;
}

}  // namespace porone::cli
