// Which inner loop the filter runs. The fastest one this processor can run
// is chosen when the program starts; every kernel gives the same bytes, and
// the tests force each one in turn to prove it.
#pragma once

namespace porone::detail {

enum class Kernel {
  Portable,  // one unit at a time, on every processor
  Avx2,      // 64 bytes at a time, every unit looked up; x86-64 with AVX2
             // and BMI2
  Avx2Runs,  // as Avx2, but for a short condition only the units that start
             // with a listed unit's first byte are looked up, and the runs
             // between them are copied whole
  Avx512,      // 64 bytes a block in one register, every unit looked up;
               // x86-64 with AVX-512 F, BW, VL, VBMI and VBMI2
  Avx512Runs,  // as Avx512, with the short conditions' way of Avx2Runs
};

// Every kernel, for the tests and benchmarks that go through all of them.
inline constexpr Kernel kAllKernels[] = {Kernel::Portable, Kernel::Avx2,
                                         Kernel::Avx2Runs, Kernel::Avx512,
                                         Kernel::Avx512Runs};

// "Portable", "Avx2", "Avx2Runs", "Avx512", "Avx512Runs".
const char* KernelName(Kernel kernel) noexcept;

// Whether this build has `kernel` and this processor can run it.
bool KernelRuns(Kernel kernel) noexcept;

// The kernel every filtering in this process uses from now on. Returns
// false and changes nothing where `kernel` cannot run.
bool UseKernel(Kernel kernel) noexcept;

Kernel KernelInUse() noexcept;

}  // namespace porone::detail
