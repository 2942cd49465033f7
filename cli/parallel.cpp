// porone-filter on several threads (parallel.h): the reader, workers and
// writer of ParallelFilter.
#include "parallel.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace porone::cli {
namespace {

// Room in a chunk's buffer beyond the chunk size: the bytes carried over
// from the chunk before (less than two units) fit in it with room to read.
constexpr std::size_t kCarry = 16;

}  // namespace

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
  {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
  }
  chunkFilled_.notify_all();
  chunkFiltered_.notify_all();
  slotFreed_.notify_all();
  for (std::thread& t : running_) t.join();
  running_.clear();
  if (wake_ >= 0) ::close(wake_);
  wake_ = -1;
}

bool ParallelFilter::Start() {
  if (started_) return true;
  if (startFailed_) return false;
  try {
    slots_.resize(2 * std::size_t{threads_} + 2);
    for (Slot& slot : slots_) {
      slot.in = std::make_unique_for_overwrite<char[]>(chunkSize_ + kCarry);
      slot.out.reserve(chunkSize_ + kCarry);
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::system_error(errno, std::generic_category());
    running_.emplace_back([this] { Read(); });
    for (unsigned k = 0; k < threads_; ++k) {
      running_.emplace_back([this] { Work(); });
    }
  } catch (const std::system_error&) {
    startFailed_ = true;
  } catch (const std::bad_alloc&) {
    startFailed_ = true;
  }
  if (startFailed_) {
    // No threads to be had (a limit on processes, or on memory): the
    // one-thread path does the same work.
    ShutDown();
    shutDown_ = false;
    slots_.clear();
    return false;
  }
  started_ = true;
  return true;
}

int ParallelFilter::FilterInput(int fd, std::span<char> buffer,
                                TextPass& pass, Output& out) {
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool small =
      regular && st.st_size <= static_cast<off_t>(2 * chunkSize_);
  if (small || !Start()) return cli::FilterInput(fd, buffer, pass, out);

  {
    std::lock_guard lock(mutex_);
    inputFd_ = fd;
    inputRegular_ = regular;
    inputCut_ = false;
  }
  slotFreed_.notify_all();
  // This thread writes the chunks in order, each once it is filtered. After
  // a chunk of a file that was cut short, the chunks already on their way
  // are dropped: the file ends there.
  int error = 0;
  bool dropping = false;
  // A file cut into chunks by offset (as the reading thread does where it
  // can tell the offset): where the reading ended.
  const bool byOffset = regular && ::lseek(fd, 0, SEEK_CUR) >= 0;
  off_t end = -1;
  for (bool last = false; !last;) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[written_ % slots_.size()];
    chunkFiltered_.wait(lock,
                        [&] { return written_ < filled_ && slot.filtered; });
    lock.unlock();
    last = slot.last;
    if (!dropping) {
      if (!out.failed() && !out.Write(slot.out)) StopReading();
      error = slot.error;
      if (byOffset) end = slot.offset + static_cast<off_t>(slot.size);
      if (slot.cut && !last) {
        dropping = true;
        lock.lock();
        inputCut_ = true;
        lock.unlock();
      }
    }
    lock.lock();
    ++written_;
    lock.unlock();
    slotFreed_.notify_all();
  }
  // As if the file had been read: the next reader of the same descriptor
  // (standard input named twice) goes on from where this one ended.
  if (end >= 0) ::lseek(fd, end, SEEK_SET);
  return out.failed() ? 0 : error;
}

void ParallelFilter::StopReading() {
  {
    std::lock_guard lock(mutex_);
    stopReading_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void ParallelFilter::Read() {
  for (;;) {
    int fd = -1;
    bool regular = false;
    {
      std::unique_lock lock(mutex_);
      slotFreed_.wait(lock, [&] { return shutDown_ || inputFd_ >= 0; });
      if (shutDown_) return;
      fd = inputFd_;
      regular = inputRegular_;
      inputFd_ = -1;
    }
    const off_t offset = regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
    if (offset >= 0) ShareOutFile(fd, offset);
    else ReadInput(fd, regular);
  }
}

bool ParallelFilter::NextSlot(Slot*& slot, bool& stop) {
  std::unique_lock lock(mutex_);
  slotFreed_.wait(lock, [&] {
    return shutDown_ || filled_ < written_ + slots_.size();
  });
  slot = &slots_[filled_ % slots_.size()];
  stop = stopReading_ || inputCut_;
  slot->file = -1;
  slot->offset = 0;
  slot->cut = false;
  slot->error = 0;
  return !shutDown_;
}

void ParallelFilter::Publish(Slot& slot) {
  {
    std::lock_guard lock(mutex_);
    slot.filtered = false;
    ++filled_;
  }
  chunkFilled_.notify_one();
}

void ParallelFilter::ReadInput(int fd, bool regular) {
  if (regular) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  } else {
    // A pipe of a megabyte (what an unprivileged process may ask for)
    // instead of 64 KiB: the writer and this thread take turns sixteen
    // times less often. With the workers busy, those turns waited for a
    // core so long that -j 8 ran slower than -j 1 on 1 GB from `cat`.
    // Not a pipe, or over the user's limit: nothing changes.
    ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  }
  const std::size_t capacity = chunkSize_ + kCarry;
  char carry[kCarry];
  std::size_t carried = 0;
  for (bool end = false; !end;) {
    Slot* slot = nullptr;
    if (!NextSlot(slot, end)) return;
    char* const in = slot->in.get();
    std::memcpy(in, carry, carried);
    std::size_t size = carried;
    slot->error = 0;
    // A full buffer, or the end of the input (or of the reading); from a
    // pipe, whatever one read gives that holds a certain unit, so that
    // output keeps up with input that arrives slowly.
    while (!end && size < capacity) {
      if (!regular && !WaitForInput(fd)) {
        end = true;
        break;
      }
      const ssize_t n = ReadSome(fd, in + size, capacity - size);
      if (n < 0) slot->error = errno;
      if (n <= 0) end = true;
      else size += static_cast<std::size_t>(n);
      if (!regular && cutter_.CertainEnd({in, size}) > 0) break;
    }
    slot->last = end;
    if (end) {
      slot->size = size;
    } else {
      // The chunk ends where its units stop being certain (before a last
      // unit the next bytes could still make longer), and the rest goes on
      // with the next chunk.
      slot->size = cutter_.CertainEnd({in, size});
      carried = size - slot->size;
      std::memcpy(carry, in + slot->size, carried);
    }
    Publish(*slot);
  }
}

void ParallelFilter::ShareOutFile(int fd, off_t offset) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::size_t view = chunkSize_ + kCarry;
  const std::size_t undecided = cutter_.maxUnitLength() - 1;
  // The bytes before a chunk's end read to find where it ends: in most
  // texts a boundary is a byte or two back.
  const std::size_t look = std::min<std::size_t>(view, 64);
  for (bool end = false; !end;) {
    Slot* slot = nullptr;
    if (!NextSlot(slot, end)) return;
    slot->size = 0;
    slot->offset = offset;
    if (!end) {
      char* const in = slot->in.get();
      const std::size_t before = view - look;
      std::size_t size = 0;
      const ssize_t n = ReadAt(fd, in + before, look, offset + static_cast<off_t>(before));
      if (n < 0) {
        slot->error = errno;
        end = true;
      } else if (static_cast<std::size_t>(n) < look) {
        // The file ends within this chunk, where the worker finds it.
        size = view;
        end = true;
      } else {
        size = before == 0
                   ? cutter_.LastBoundary({in, look}, look - undecided)
                   : cutter_.LastSureBoundary({in + before, look}, look - undecided);
        if (size != std::string_view::npos) {
          size += before;
        } else {
          // No sure boundary so near the end (a run of lead bytes, of CRs):
          // the whole chunk tells, read here.
          const ssize_t all = ReadAt(fd, in, view, offset);
          if (all < 0) {
            slot->error = errno;
            end = true;
            size = 0;
          } else if (static_cast<std::size_t>(all) < view) {
            size = static_cast<std::size_t>(all);
            end = true;
          } else {
            size = cutter_.LastBoundary({in, view}, view - undecided);
          }
          slot->size = size;
          offset += static_cast<off_t>(size);
          size = 0;  // read already
        }
      }
      if (size > 0) {
        slot->file = fd;
        slot->size = size;
        offset += static_cast<off_t>(size);
      }
    }
    slot->last = end;
    Publish(*slot);
  }
}

ssize_t ParallelFilter::ReadAt(int fd, char* data, std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, data + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

void ParallelFilter::ReadChunk(Slot& slot) {
  const ssize_t n = ReadAt(slot.file, slot.in.get(), slot.size, slot.offset);
  if (n < 0) {
    slot.error = errno;
    slot.size = 0;
    slot.cut = true;
    return;
  }
  // Less than the reading thread saw there: the file was cut short since.
  slot.cut = !slot.last && static_cast<std::size_t>(n) < slot.size;
  slot.size = static_cast<std::size_t>(n);
}

bool ParallelFilter::WaitForInput(int fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
    if (errno != EINTR) return true;  // the read says what is wrong
  }
  return fds[1].revents == 0;
}

void ParallelFilter::Work() {
  for (;;) {
    std::uint64_t number = 0;
    {
      std::unique_lock lock(mutex_);
      chunkFilled_.wait(lock, [&] { return shutDown_ || taken_ < filled_; });
      if (shutDown_) return;
      number = taken_++;
    }
    Slot& slot = slots_[number % slots_.size()];
    if (slot.file >= 0) ReadChunk(slot);
    slot.out.clear();
    filter_.Append({slot.in.get(), slot.size}, slot.out);
    bool next = false;
    {
      std::lock_guard lock(mutex_);
      slot.filtered = true;
      next = number == written_;
    }
    if (next) chunkFiltered_.notify_one();
  }
}

}  // namespace porone::cli
