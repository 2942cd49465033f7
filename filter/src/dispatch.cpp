// The choice of kernel: the fastest one this processor runs is picked when
// the program starts, the tests may force another, and every filtering goes
// through FilterRange. A code page whose cutting no block kernel knows goes
// to the portable loop whatever kernel is in use.
#include <atomic>

#include "avx512/cpu_features.h"
#include "dispatch.h"
#include "kernels.h"
#include "porone/filter_kernel.h"

#if PORONE_HAVE_AVX512_KERNEL
#include "avx512/kernels.h"
#endif

namespace porone::detail {
namespace {

#if PORONE_HAVE_AVX512_KERNEL
constexpr BlockKernels kAvx512Kernels = {avx512::FilterPairBlocks,
                                         avx512::FilterUtf8Blocks};
#endif

// The AVX-512 kernels where they run, else none.
std::atomic<const BlockKernels*>& Avx512Kernels() noexcept {
#if PORONE_HAVE_AVX512_KERNEL
  static std::atomic<const BlockKernels*> kernels{
      avx512::RunsAvx512Kernels(avx512::ThisCpu()) ? &kAvx512Kernels
                                                   : nullptr};
#else
  static std::atomic<const BlockKernels*> kernels{nullptr};
#endif
  return kernels;
}

Kernel FastestKernel() noexcept {
  if (Avx512Kernels().load(std::memory_order_relaxed) != nullptr) {
    return Kernel::Avx512Runs;
  }
  return Avx2KernelRuns() ? Kernel::Avx2Runs : Kernel::Portable;
}

std::atomic<Kernel>& CurrentKernel() noexcept {
  static std::atomic<Kernel> kernel{FastestKernel()};
  return kernel;
}

// The block kernels of `kernel`, where it has any.
const BlockKernels* BlockKernelsOf(Kernel kernel) noexcept {
#if PORONE_HAVE_AVX2_KERNEL
  static constexpr BlockKernels kAvx2Kernels = {FilterPairBlocksAvx2,
                                                FilterUtf8BlocksAvx2};
#endif
  switch (kernel) {
    case Kernel::Portable:
      return nullptr;
    case Kernel::Avx2:
    case Kernel::Avx2Runs:
#if PORONE_HAVE_AVX2_KERNEL
      return &kAvx2Kernels;
#else
      return nullptr;
#endif
    case Kernel::Avx512:
    case Kernel::Avx512Runs:
      return Avx512Kernels().load(std::memory_order_relaxed);
  }
  return nullptr;
}

bool LooksUpListedOnly(Kernel kernel) noexcept {
  return kernel == Kernel::Avx2Runs || kernel == Kernel::Avx512Runs;
}

}  // namespace

const unsigned char* FilterRange(const ConditionTable& table,
                                 const unsigned char* p,
                                 const unsigned char* stop,
                                 const unsigned char* end, std::string& out) {
  const Kernel kernel = CurrentKernel().load(std::memory_order_relaxed);
  if (const BlockKernels* blocks = BlockKernelsOf(kernel)) {
    const bool listedOnly = LooksUpListedOnly(kernel) && table.fitsRuns();
    switch (table.cutter().kind) {
      case CodePageKind::Utf8:
        p = blocks->utf8(table, p, stop, end, out, listedOnly);
        break;
      case CodePageKind::DoubleByte:
      case CodePageKind::SingleByte:
        p = blocks->pairs(table, p, stop, end, out, listedOnly);
        break;
      case CodePageKind::EucJp:  // units of three bytes: no block kernel
        break;
    }
  }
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
    case Kernel::Avx512:
      return "Avx512";
    case Kernel::Avx512Runs:
      return "Avx512Runs";
  }
  return "?";
}

bool KernelRuns(Kernel kernel) noexcept {
  return kernel == Kernel::Portable || BlockKernelsOf(kernel) != nullptr;
}

bool UseKernel(Kernel kernel) noexcept {
  if (!KernelRuns(kernel)) return false;
  CurrentKernel().store(kernel, std::memory_order_relaxed);
  return true;
}

Kernel KernelInUse() noexcept {
  return CurrentKernel().load(std::memory_order_relaxed);
}

void UseEmulatedAvx512Kernels(const BlockKernels& kernels) noexcept {
  Avx512Kernels().store(&kernels, std::memory_order_relaxed);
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
