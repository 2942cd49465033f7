// libFuzzer target: every input is a filtering (fuzz_input.h); the filter,
// by every kernel and through every entry point, must give the bytes of
// the plain scan. A difference aborts with a description of it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"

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
