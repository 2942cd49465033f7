// The chunks of porone-filter -j on their way from the reading to the
// output: a ring of slots that the reading fills in input order, workers
// take and filter at the same time, and that are written in input order.
//
// No thread of its own writes: the worker that finishes the chunk next in
// order writes it at once, from its own buffer, which is still in its
// cache, and then every chunk after it that is already filtered. A worker
// that finishes out of order leaves its result with the chunk and goes on
// with the next chunk in another buffer; the writer hands the result's
// buffer back (`release`), so that each buffer stays with the core that
// fills it instead of wandering from cache to cache.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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
  void* owner = nullptr;  // whose buffer `out` is, for `release`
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

  // Hands over a filtered chunk, whose result is `result`, the buffer of
  // `owner`. The chunks are written in order, one at a time, by
  // write(chunk, result): this thread writes this one and those after it
  // that are waiting, and gives each of their buffers back through
  // release(owner, buffer) once written; where an earlier chunk is not yet
  // written, the result waits with the chunk, `result` comes back empty
  // with no buffer, and Complete returns false.
  template <class Write, class Release>
  bool Complete(Chunk& chunk, std::string& result, void* owner, Write&& write,
                Release&& release);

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

template <class Write, class Release>
bool ChunkRing::Complete(Chunk& chunk, std::string& result, void* owner, Write&& write,
                         Release&& release) {
  const std::size_t slot = static_cast<std::size_t>(&chunk - slots_.data());
  std::unique_lock lock(mutex_);
  // The slot holds the one chunk of its own not yet written: this is the
  // next in order where the slot is the next one's.
  if (writing_ || done_ % slots_.size() != slot) {
    chunk.out = std::move(result);
    result = std::string();
    chunk.owner = owner;
    waiting_[slot] = true;
    return false;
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
    Chunk& waited = slots_[next];
    write(waited, std::string_view(waited.out));
    waited.out.clear();
    release(waited.owner, std::move(waited.out));
    waited.out = std::string();
  }
  writing_ = false;
  return true;
}

}  // namespace porone::cli
