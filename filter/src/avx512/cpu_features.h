// Whether the processor and the system run the AVX-512 kernels: the
// processor must have the instructions (CPUID), and the system must save
// and restore the registers they use when it switches threads (the
// register state it has enabled in XCR0). A processor that has AVX-512
// under a system that does not enable its state faults on the first
// instruction.
#pragma once

#include <cstdint>

namespace porone::detail::avx512 {

// What CPUID and XGETBV report, as far as the kernels ask.
struct CpuReport {
  std::uint32_t leaf1Ecx = 0;  // CPUID 1: ECX
  std::uint32_t leaf7Ebx = 0;  // CPUID 7, subleaf 0: EBX
  std::uint32_t leaf7Ecx = 0;  // ... ECX
  std::uint64_t xcr0 = 0;      // XGETBV 0, where leaf 1 says OSXSAVE
};

namespace cpuid {
inline constexpr std::uint32_t kOsXsave = 1U << 27;     // leaf 1 ECX
inline constexpr std::uint32_t kPopcnt = 1U << 23;      // leaf 1 ECX
inline constexpr std::uint32_t kBmi1 = 1U << 3;         // leaf 7 EBX
inline constexpr std::uint32_t kBmi2 = 1U << 8;         // leaf 7 EBX
inline constexpr std::uint32_t kAvx512F = 1U << 16;     // leaf 7 EBX
inline constexpr std::uint32_t kAvx512Bw = 1U << 30;    // leaf 7 EBX
inline constexpr std::uint32_t kAvx512Vl = 1U << 31;    // leaf 7 EBX
inline constexpr std::uint32_t kAvx512Vbmi = 1U << 1;   // leaf 7 ECX
inline constexpr std::uint32_t kAvx512Vbmi2 = 1U << 6;  // leaf 7 ECX
// XCR0: the SSE and AVX state, the mask registers and both halves of the
// 512-bit registers.
inline constexpr std::uint64_t kZmmState = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
}  // namespace cpuid

constexpr bool RunsAvx512Kernels(const CpuReport& r) {
  using namespace cpuid;
  constexpr std::uint32_t ebx = kBmi1 | kBmi2 | kAvx512F | kAvx512Bw | kAvx512Vl;
  constexpr std::uint32_t ecx = kAvx512Vbmi | kAvx512Vbmi2;
  return (r.leaf1Ecx & (kOsXsave | kPopcnt)) == (kOsXsave | kPopcnt) &&
         (r.leaf7Ebx & ebx) == ebx && (r.leaf7Ecx & ecx) == ecx &&
         (r.xcr0 & kZmmState) == kZmmState;
}

// This processor's report; all zero where it is no x86-64.
CpuReport ThisCpu() noexcept;

}  // namespace porone::detail::avx512
