// porone-filter on several threads (parallel.h): the chunk cutter's
// boundaries, and the reader, workers and writer of ParallelFilter.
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

ChunkCutter::ChunkCutter(CodePage codePage)
    : cut_(codePage), utf8_(cut_.maxUnitLength() > 2) {
  for (unsigned b = 0; b < 256; ++b) {
    const char unit[2] = {static_cast<char>(b), 'A'};
    twoByteStarter_[b] = cut_(std::string_view(unit, 2)) == 2;
  }
}

std::size_t ChunkCutter::LastBoundary(std::string_view text,
                                      std::size_t at) const {
  if (at == 0 || at >= text.size()) return std::min(at, text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // Back to the nearest point that is a boundary whatever came before:
  // in most texts a byte or two away; the start of `text` is one too.
  std::size_t from = at;
  bool allCr = true;
  while (from > 0 && !StartsUnit(p, from)) {
    --from;
    allCr = allCr && p[from] == 0x0D;
  }
  if (from == at) return at;
  if (!utf8_ || allCr) {
    // Every byte from `from` to `at` starts a two-byte unit (in UTF-8, a
    // CR takes the CR after it along): they pair up.
    return from + ((at - from) & ~std::size_t{1});
  }
  for (;;) {
    const std::size_t n = cut_(text.substr(from));
    if (from + n > at) return from;
    from += n;
  }
}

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
  }
  slotFreed_.notify_all();
  // This thread writes the chunks in order, each once it is filtered.
  int error = 0;
  for (bool last = false; !last;) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[written_ % slots_.size()];
    chunkFiltered_.wait(lock,
                        [&] { return written_ < filled_ && slot.filtered; });
    lock.unlock();
    if (!out.failed() && !out.Write(slot.out)) StopReading();
    last = slot.last;
    error = slot.error;
    lock.lock();
    ++written_;
    lock.unlock();
    slotFreed_.notify_all();
  }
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
    ReadInput(fd, regular);
  }
}

bool ParallelFilter::NextSlot(Slot*& slot, bool& stop) {
  std::unique_lock lock(mutex_);
  slotFreed_.wait(lock, [&] {
    return shutDown_ || filled_ < written_ + slots_.size();
  });
  slot = &slots_[filled_ % slots_.size()];
  stop = stopReading_;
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
  const std::size_t undecided = cutter_.maxUnitLength() - 1;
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
    // pipe, whatever one read gives that decides a unit, so that output
    // keeps up with input that arrives slowly.
    while (!end && size < capacity) {
      if (!regular && !WaitForInput(fd)) {
        end = true;
        break;
      }
      const ssize_t n = ReadSome(fd, in + size, capacity - size);
      if (n < 0) slot->error = errno;
      if (n <= 0) end = true;
      else size += static_cast<std::size_t>(n);
      if (!regular && size > undecided) break;
    }
    slot->last = end;
    if (end) {
      slot->size = size;
    } else {
      // The units that start before the last few bytes are decided; the
      // chunk ends on the last boundary among them, and the rest goes on
      // with the next chunk.
      slot->size = cutter_.LastBoundary({in, size}, size - undecided);
      carried = size - slot->size;
      std::memcpy(carry, in + slot->size, carried);
    }
    Publish(*slot);
  }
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
