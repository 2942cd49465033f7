// The ring of chunks of porone-filter -j (chunk_ring.h).
#include "chunk_ring.h"

#include <new>

namespace porone::cli {

bool Chunk::Reserve(std::size_t bytes) {
  if (capacity >= bytes) return true;
  in.reset(new (std::nothrow) char[bytes]);
  capacity = in ? bytes : 0;
  return in != nullptr;
}

ChunkRing::ChunkRing(std::size_t slots)
    : slots_(slots == 0 ? 1 : slots), waiting_(slots_.size(), false) {}

Chunk* ChunkRing::Claim() {
  std::unique_lock lock(mutex_);
  if (!closed_ && filled_ == done_ + slots_.size()) {
    // A full ring: the reading sleeps until half of it is free, then fills
    // that half in one go, instead of waking for each chunk written.
    wakeAt_ = done_ + (slots_.size() + 1) / 2;
    written_.wait(lock, [&] { return closed_ || done_ >= wakeAt_; });
  }
  if (closed_) return nullptr;
  Chunk& chunk = At(filled_);
  chunk.size = 0;
  chunk.file = -1;
  chunk.offset = 0;
  chunk.last = false;
  chunk.cut = false;
  chunk.error = 0;
  return &chunk;
}

void ChunkRing::Publish() {
  {
    std::lock_guard lock(mutex_);
    ++filled_;
  }
  published_.notify_one();
}

Chunk* ChunkRing::Take() {
  std::unique_lock lock(mutex_);
  published_.wait(lock, [&] { return closed_ || taken_ < filled_; });
  if (closed_) return nullptr;
  return &At(taken_++);
}

void ChunkRing::WaitUntilWritten() {
  std::unique_lock lock(mutex_);
  wakeAt_ = filled_;
  written_.wait(lock, [&] { return closed_ || done_ == filled_; });
}

void ChunkRing::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  published_.notify_all();
  written_.notify_all();
}

}  // namespace porone::cli
