// Making the pages of a new result present ahead of the kernels
// (result_pages.h).
#include "result_pages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "dispatch.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace porone::detail {
namespace {

// Source bytes filtered between two calls into the system: large enough
// that the calls cost nothing, small enough that the pages made present
// ahead of the kernel and never written (where few units pass) are few.
constexpr std::size_t kSlice = std::size_t{4} << 20;
// Below this a result has too few pages to be worth a call.
constexpr std::size_t kLeastSource = std::size_t{8} << 20;

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)

std::atomic<bool> populateWorks{true};

// The whole pages of `size` bytes that lie in [from, to), as a start and
// a length; length 0 where there is none.
struct Pages {
  std::uintptr_t start = 0, length = 0;
};

Pages WholePages(const char* from, const char* to, std::uintptr_t size) {
  const auto a = (reinterpret_cast<std::uintptr_t>(from) + size - 1) & ~(size - 1);
  const auto b = reinterpret_cast<std::uintptr_t>(to) & ~(size - 1);
  return b > a ? Pages{a, b - a} : Pages{};
}

// Asks for huge pages (2 MB on x86-64) where the system gives them on
// request: one fault, or one step of Populate, then makes 512 small
// pages' worth of memory present. A system that gives them to every
// large allocation anyway, or to none, changes nothing.
void PreferHugePages(const char* from, const char* to) {
#if defined(MADV_HUGEPAGE)
  const Pages pages = WholePages(from, to, std::uintptr_t{2} << 20);
  if (pages.length != 0) {
    madvise(reinterpret_cast<void*>(pages.start), pages.length, MADV_HUGEPAGE);
  }
#endif
}

// Makes the whole pages of [from, to) present and writable; false where the
// system cannot, from then on.
bool Populate(char* from, char* to) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const Pages pages = WholePages(from, to, page);
  if (pages.length == 0) return true;
  if (madvise(reinterpret_cast<void*>(pages.start), pages.length,
              MADV_POPULATE_WRITE) == 0) {
    return true;
  }
  // EINVAL: a kernel without the call. Any other answer (no memory for
  // the pages now) leaves the pages to the faults that would have come.
  if (errno == EINVAL) populateWorks.store(false, std::memory_order_relaxed);
  return false;
}

bool CanPopulate() { return populateWorks.load(std::memory_order_relaxed); }

#else

void PreferHugePages(const char*, const char*) {}
bool Populate(char*, char*) { return false; }
bool CanPopulate() { return false; }

#endif

}  // namespace

void FilterIntoResult(const ConditionTable& table, const unsigned char* p,
                      const unsigned char* end, std::string& out) {
  const auto length = static_cast<std::size_t>(end - p);
  const bool newMemory = out.capacity() < out.size() + length;
  out.reserve(out.size() + length);
  if (!newMemory || length < kLeastSource || !CanPopulate()) {
    FilterRange(table, p, end, end, out);
    return;
  }
  PreferHugePages(out.data() + out.size(), out.data() + out.capacity());
  // Offsets in `out` up to which its pages are present.
  std::size_t present = out.size();
  while (p < end) {
    const unsigned char* stop =
        static_cast<std::size_t>(end - p) > kSlice ? p + kSlice : end;
    const std::size_t reach =
        std::min(out.size() + static_cast<std::size_t>(stop - p),
                 out.capacity());
    if (reach > present && CanPopulate()) {
      Populate(out.data() + present, out.data() + reach);
      present = reach;
    }
    p = FilterRange(table, p, stop, end, out);
  }
}

}  // namespace porone::detail
