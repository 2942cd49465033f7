// The choice of kernel: the fastest one this processor runs is picked when
// the program starts, the tests may force another, and every filtering goes
// through FilterRange. Builds without the AVX2 kernels get the stub that
// says so here, and FilterRange leaves everything to the portable loop.
#include <atomic>

#include "dispatch.h"
#include "kernels.h"
#include "porone/filter_kernel.h"

namespace porone::detail {
namespace {

Kernel FastestKernel() noexcept {
  return Avx2KernelRuns() ? Kernel::Avx2Runs : Kernel::Portable;
}

std::atomic<Kernel>& CurrentKernel() noexcept {
  static std::atomic<Kernel> kernel{FastestKernel()};
  return kernel;
}

}  // namespace

const unsigned char* FilterRange(const ConditionTable& table,
                                 const unsigned char* p,
                                 const unsigned char* stop,
                                 const unsigned char* end, std::string& out) {
#if PORONE_HAVE_AVX2_KERNEL
  const Kernel kernel = CurrentKernel().load(std::memory_order_relaxed);
  if (kernel != Kernel::Portable) {
    const bool listedOnly = kernel == Kernel::Avx2Runs && table.fitsRuns();
    p = table.cutter().kind == CodePageKind::Utf8
            ? FilterUtf8BlocksAvx2(table, p, stop, end, out, listedOnly)
            : FilterPairBlocksAvx2(table, p, stop, end, out, listedOnly);
  }
#endif
  return FilterUnitsPortable(table, p, stop, end, out);
}

const char* KernelName(Kernel kernel) noexcept {
  switch (kernel) {
    case Kernel::Portable:
      return "Portable";
    case Kernel::Avx2:
      return "Avx2";
    case Kernel::Avx2Runs:
      return "Avx2Runs";
  }
  return "?";
}

bool KernelRuns(Kernel kernel) noexcept {
  switch (kernel) {
    case Kernel::Portable:
      return true;
    case Kernel::Avx2:
    case Kernel::Avx2Runs:
      return Avx2KernelRuns();
  }
  return false;
}

bool UseKernel(Kernel kernel) noexcept {
  if (!KernelRuns(kernel)) return false;
  CurrentKernel().store(kernel, std::memory_order_relaxed);
  return true;
}

Kernel KernelInUse() noexcept {
  return CurrentKernel().load(std::memory_order_relaxed);
}

#if PORONE_HAVE_AVX2_KERNEL

bool Avx2KernelRuns() noexcept {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

#else  // no AVX2 kernels in this build

bool Avx2KernelRuns() noexcept { return false; }

#endif

}  // namespace porone::detail
