// porone-filter on several threads (parallel.h): the threads, and a chunk
// read, filtered and written.
#include "parallel.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <system_error>

#include "chunk_readers.h"

namespace porone::cli {

unsigned DefaultThreads() {
  unsigned n = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    n = static_cast<unsigned>(CPU_COUNT(&set));
  } else {
    n = std::thread::hardware_concurrency();
  }
  return std::clamp(n, 1u, kMaxDefaultThreads);
}

std::size_t ChunkSize() {
  const char* forTests = std::getenv("PORONE_FILTER_CHUNK_FOR_TESTS");
  if (forTests == nullptr) return kChunkSize;
  char* end = nullptr;
  const unsigned long long size = std::strtoull(forTests, &end, 10);
  if (end == forTests || *end != '\0' || size == 0 || size > kChunkSize) {
    return kChunkSize;
  }
  return static_cast<std::size_t>(size);
}

ParallelFilter::ParallelFilter(const Filter& filter, unsigned threads,
                               std::size_t chunkSize)
    : filter_(filter),
      cutter_(filter.codePage()),
      chunkSize_(std::max<std::size_t>(chunkSize, 1)),
      threads_(std::max(threads, 1u)) {}

ParallelFilter::~ParallelFilter() { ShutDown(); }

void ParallelFilter::ShutDown() {
  if (ring_) ring_->Close();
  for (std::thread& t : running_) t.join();
  running_.clear();
  if (wake_ >= 0) ::close(wake_);
  wake_ = -1;
}

bool ParallelFilter::Start() {
  if (started_) return true;
  if (startFailed_) return false;
  try {
    ring_ = std::make_unique<ChunkRing>(2 * std::size_t{threads_} + 2);
    for (unsigned k = 0; k < threads_; ++k) {
      auto w = std::make_unique<Worker>();
      w->block = std::make_unique_for_overwrite<char[]>(kBlockSize);
      w->result.reserve(chunkSize_ + kChunkCarry);
      workers_.push_back(std::move(w));
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::system_error(errno, std::generic_category());
    for (auto& w : workers_) running_.emplace_back([this, &w = *w] { Work(w); });
    started_ = true;
  } catch (const std::system_error&) {
    startFailed_ = true;
  } catch (const std::bad_alloc&) {
    startFailed_ = true;
  }
  if (startFailed_) {
    // No threads to be had (a limit on processes, or on memory): the
    // one-thread path does the same work.
    ShutDown();
    ring_.reset();
    workers_.clear();
  }
  return started_;
}

int ParallelFilter::FilterInput(int fd, std::span<char> buffer,
                                TextPass& pass, Output& out, TextWatch* watch) {
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool small =
      regular && st.st_size <= static_cast<off_t>(2 * chunkSize_);
  if (small || !Start()) return cli::FilterInput(fd, buffer, pass, out);

  // Ready before the first chunk is published, which the ring's lock
  // hands over to the workers.
  written_ = Written{&out};
  written_.watch = watch;
  check_ = watch ? &watch->check() : nullptr;
  stop_.store(false, std::memory_order_relaxed);
  std::uint64_t drained = 0;
  [[maybe_unused]] const ssize_t n = ::read(wake_, &drained, sizeof drained);
  const ChunkReading reading{*ring_, cutter_, chunkSize_, stop_};
  // A regular file whose offset can be told is planned by offsets.
  const off_t offset = regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
  if (offset >= 0) ShareOutFile(reading, fd, offset);
  else ReadStream(reading, fd, wake_);
  ring_->WaitUntilWritten();
  // As if the file had been read: the next reader of the same descriptor
  // (standard input named twice) goes on from where this one ended.
  if (offset >= 0 && written_.end >= 0) ::lseek(fd, written_.end, SEEK_SET);
  return out.failed() ? 0 : written_.error;
}

void ParallelFilter::StopReading() {
  stop_.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void ParallelFilter::Work(Worker& worker) {
  for (;;) {
    Chunk* chunk = ring_->Take();
    if (chunk == nullptr) return;
    try {
      NextResult(worker);
      FilterChunk(*chunk, worker);
    } catch (const std::bad_alloc&) {
      // No memory for the result: the input ends here, with the reason.
      worker.result.clear();
      chunk->noCharacterAt = std::string_view::npos;
      chunk->head.clear();
      chunk->error = ENOMEM;
      chunk->cut = true;
      chunk->size = 0;
    }
    worker.kept = ring_->Complete(
        *chunk, worker.result, &worker,
        [this](const Chunk& c, std::string_view r) { WriteChunk(c, r); },
        [](void* owner, std::string&& buffer) {
          Worker& w = *static_cast<Worker*>(owner);
          const std::lock_guard lock(w.mutex);
          w.spare.push_back(std::move(buffer));
        });
  }
}

void ParallelFilter::NextResult(Worker& worker) {
  if (!worker.kept) {
    const std::lock_guard lock(worker.mutex);
    if (!worker.spare.empty()) {
      worker.result = std::move(worker.spare.back());
      worker.spare.pop_back();
    }
  }
  worker.result.clear();
  worker.result.reserve(chunkSize_ + kChunkCarry);
}

void ParallelFilter::FilterChunk(Chunk& chunk, Worker& worker) {
  std::optional<TextWatch> look;
  if (check_) look.emplace(*check_);
  chunk.head.clear();
  const auto keepHead = [&](std::string_view bytes) {
    if (look && chunk.head.size() < TextWatch::kSampleSize) {
      chunk.head.append(bytes.substr(0, TextWatch::kSampleSize - chunk.head.size()));
    }
  };
  if (chunk.file < 0) {
    const std::string_view bytes(chunk.in.get(), chunk.size);
    filter_.Append(bytes, worker.result);
    if (look) look->Feed(bytes);
    keepHead(bytes);
    Looked(chunk, look ? &*look : nullptr);
    return;
  }
  // Read and filtered a block at a time, each while it is in the cache.
  StreamFilter stream(filter_);
  std::size_t got = 0;
  while (got < chunk.size) {
    const std::size_t want = std::min(kBlockSize, chunk.size - got);
    const ssize_t n = ReadAt(chunk.file, worker.block.get(), want,
                             chunk.offset + static_cast<off_t>(got));
    if (n < 0) {
      worker.result.clear();
      chunk.error = errno;
      chunk.cut = true;
      chunk.size = 0;
      Looked(chunk, nullptr);
      return;
    }
    const std::string_view block(worker.block.get(), static_cast<std::size_t>(n));
    stream.Feed(block, worker.result);
    if (look) look->Feed(block);
    keepHead(block);
    got += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < want) break;
  }
  stream.Finish(worker.result);
  Looked(chunk, look ? &*look : nullptr);
  // Less than the planning saw there: the file was cut short since.
  chunk.cut = !chunk.last && got < chunk.size;
  chunk.size = got;
}

void ParallelFilter::Looked(Chunk& chunk, TextWatch* look) const {
  chunk.noCharacterAt = std::string_view::npos;
  chunk.fromNoCharacter.clear();
  if (look == nullptr) return;
  // A chunk ends on a unit boundary: what its look holds back at the end
  // is whole units.
  look->Finish();
  if (!look->found()) return;
  chunk.noCharacterAt = static_cast<std::size_t>(look->firstNoCharacter());
  chunk.fromNoCharacter = look->sample();
}

void ParallelFilter::WriteChunk(const Chunk& chunk, std::string_view result) {
  // After a chunk of a file that was cut short, the chunks already on
  // their way are dropped: the file ends there.
  if (written_.dropping) return;
  Output& out = *written_.out;
  if (!out.failed() && !out.Write(result)) StopReading();
  written_.error = chunk.error;
  written_.end = chunk.offset + static_cast<off_t>(chunk.size);
  if (TextWatch* watch = written_.watch) {
    watch->Add(chunk.size, chunk.noCharacterAt,
               watch->found() ? chunk.head : chunk.fromNoCharacter);
  }
  if (chunk.cut && !chunk.last) {
    written_.dropping = true;
    StopReading();
  }
}

}  // namespace porone::cli
