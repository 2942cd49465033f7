// Puts the AVX-512 kernels built with their vector operations in plain C++
// (avx512/ops.h) in the place of the real ones, before the tests run, so
// that the kernel tests check them on every processor.
#include "avx512/kernels.h"
#include "kernels.h"

namespace {

static_assert(PORONE_AVX512_EMULATED, "build this file with the emulation");

constexpr porone::detail::BlockKernels kEmulated = {
    porone::detail::avx512_emulated::FilterPairBlocks,
    porone::detail::avx512_emulated::FilterUtf8Blocks};

const bool kInstalled =
    (porone::detail::UseEmulatedAvx512Kernels(kEmulated), true);

}  // namespace
