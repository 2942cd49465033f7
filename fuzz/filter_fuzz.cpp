// libFuzzer target: every input is a filtering (fuzz_input.h); the filter,
// by every kernel and through every entry point, must give the bytes of
// the plain scan. A difference aborts with a description of it. The kernels
// it checks are named when it starts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "avx512/cpu_features.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::fprintf(stderr, "filter_fuzz: kernels checked:");
  for (const porone::testing::NamedKernel& k : porone::testing::Kernels()) {
    if (porone::detail::KernelRuns(k.kernel)) std::fprintf(stderr, " %s", k.name);
  }
  namespace avx512 = porone::detail::avx512;
  const bool native = avx512::RunsAvx512Kernels(avx512::ThisCpu());
  std::fprintf(stderr, "%s\n", native ? "" : " (AVX-512 emulated)");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const porone::fuzzing::FuzzInput input =
      porone::fuzzing::DecodeFuzzInput(data, size);
  const std::string difference =
      porone::fuzzing::CompareWithPlainScan(input.filtering());
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
