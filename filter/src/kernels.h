// The inner loops of the filter. Each one filters the units that start
// before `stop`, cutting with `end` as the end of the text (so a unit that
// starts before `stop` may take bytes up to `end`), appends the passing
// units to `out` and returns where the first unit it left alone starts.
// Which of them runs is chosen in dispatch.cpp.
#pragma once

#include <string>

#include "condition_table.h"

// The AVX2 and AVX-512 kernels exist in builds for x86-64 by a compiler
// that can build single functions for those instruction sets (avx2/,
// avx512/); other builds leave every byte to the portable loop
// (dispatch.cpp).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PORONE_HAVE_AVX2_KERNEL 1
#define PORONE_HAVE_AVX512_KERNEL 1
#else
#define PORONE_HAVE_AVX2_KERNEL 0
#define PORONE_HAVE_AVX512_KERNEL 0
#endif

namespace porone::detail {

// One unit at a time: cut, look up, append runs of passing units in one
// piece. Runs on every processor and finishes what the block kernels leave
// (portable.cpp).
const unsigned char* FilterUnitsPortable(const ConditionTable& table,
                                         const unsigned char* p,
                                         const unsigned char* stop,
                                         const unsigned char* end,
                                         std::string& out);

// 64 bytes at a time with AVX2 and BMI2: the unit boundaries of a block are
// found for all its bytes at once, so that its lookups do not wait on each
// other. Each handles whole blocks only and leaves the rest (less than a
// block and a little look-ahead) to the portable loop. Only in builds where
// PORONE_HAVE_AVX2_KERNEL is 1, and only to be called where
// Avx2KernelRuns().
//
// With `listedOnly`, for a short condition (ConditionTable::fitsRuns), a
// block looks up only the few units that start with a listed unit's first
// byte and keeps or drops all the others at once; a block with more such
// units looks every unit up, as every block does without it.
//
// Double-byte and single-byte code pages (avx2/pair_kernel.cpp).
const unsigned char* FilterPairBlocksAvx2(const ConditionTable& table,
                                          const unsigned char* p,
                                          const unsigned char* stop,
                                          const unsigned char* end,
                                          std::string& out, bool listedOnly);
// UTF-8 (avx2/utf8_kernel.cpp).
const unsigned char* FilterUtf8BlocksAvx2(const ConditionTable& table,
                                          const unsigned char* p,
                                          const unsigned char* stop,
                                          const unsigned char* end,
                                          std::string& out, bool listedOnly);

// Whether this build has the AVX2 kernels and this processor and system
// can run them.
bool Avx2KernelRuns() noexcept;

// A pair of block kernels of one instruction set, with the signature of
// those above: one for double-byte and single-byte code pages, one for
// UTF-8. The AVX-512 ones are declared in avx512/kernels.h.
using BlockKernel = const unsigned char* (*)(const ConditionTable& table,
                                             const unsigned char* p,
                                             const unsigned char* stop,
                                             const unsigned char* end,
                                             std::string& out,
                                             bool listedOnly);
struct BlockKernels {
  BlockKernel pairs;
  BlockKernel utf8;
};

// From now on the AVX-512 kernels are `kernels`, and run whatever the
// processor: for the tests, which build the kernels a second time with
// every vector instruction written out in plain C++ (avx512/ops.h), so
// that a processor without AVX-512 checks them too.
void UseEmulatedAvx512Kernels(const BlockKernels& kernels) noexcept;

}  // namespace porone::detail
