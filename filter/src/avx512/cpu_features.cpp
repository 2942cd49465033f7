// What this processor and system report (cpu_features.h).
#include "cpu_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace porone::detail::avx512 {

CpuReport ThisCpu() noexcept {
  CpuReport r;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return r;
  r.leaf1Ecx = c;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    r.leaf7Ebx = b;
    r.leaf7Ecx = c;
  }
  // XGETBV exists only where the system has turned XSAVE on.
  if (r.leaf1Ecx & cpuid::kOsXsave) {
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    r.xcr0 = (std::uint64_t{hi} << 32) | lo;
  }
#endif
  return r;
}

}  // namespace porone::detail::avx512
