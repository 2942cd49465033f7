// Puts the AVX-512 kernels built with their vector operations in plain C++
// (avx512/ops.h) in the place of the real ones, before the tests run, so
// that the kernel tests check them on every processor. Built with
// PORONE_AVX512_EMULATION_WHERE_MISSING, only on a processor or system
// that does not run the real ones, which are then checked instead (the
// fuzz target).
#include "avx512/cpu_features.h"
#include "avx512/kernels.h"
#include "kernels.h"

namespace {

static_assert(PORONE_AVX512_EMULATED, "build this file with the emulation");

constexpr porone::detail::BlockKernels kEmulated = {
    porone::detail::avx512_emulated::FilterPairBlocks,
    porone::detail::avx512_emulated::FilterUtf8Blocks};

bool Install() {
  namespace avx512 = porone::detail::avx512;
#ifdef PORONE_AVX512_EMULATION_WHERE_MISSING
  if (avx512::RunsAvx512Kernels(avx512::ThisCpu())) return false;
#endif
  porone::detail::UseEmulatedAvx512Kernels(kEmulated);
  return true;
}

const bool kInstalled = Install();

}  // namespace
