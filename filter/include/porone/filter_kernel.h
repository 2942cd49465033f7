// Which inner loop the filter runs. The fastest one this processor can run
// is chosen when the program starts; every kernel gives the same bytes, and
// the tests force each one in turn to prove it.
#pragma once

namespace porone::detail {

enum class Kernel {
  Portable,  // one unit at a time, on every processor
  Avx2,      // 64 bytes at a time, x86-64 with AVX2 and BMI2
};

// Whether this build has `kernel` and this processor can run it.
bool KernelRuns(Kernel kernel) noexcept;

// The kernel every filtering in this process uses from now on. Returns
// false and changes nothing where `kernel` cannot run.
bool UseKernel(Kernel kernel) noexcept;

Kernel KernelInUse() noexcept;

}  // namespace porone::detail
