// The AVX-512 kernels (F, BW, VL, VBMI, VBMI2), 64 bytes a block in one
// register; called as kernels.h says of the block kernels, and only where
// cpu_features.h finds that the processor and the system run them.
#pragma once

#include <string>

#include "../condition_table.h"
#include "ops.h"

namespace porone::detail::PORONE_AVX512_NAMESPACE {

// Double-byte and single-byte code pages (pair_kernel.cpp).
const unsigned char* FilterPairBlocks(const ConditionTable& table,
                                      const unsigned char* p,
                                      const unsigned char* stop,
                                      const unsigned char* end,
                                      std::string& out, bool listedOnly);
// UTF-8 (utf8_kernel.cpp).
const unsigned char* FilterUtf8Blocks(const ConditionTable& table,
                                      const unsigned char* p,
                                      const unsigned char* stop,
                                      const unsigned char* end,
                                      std::string& out, bool listedOnly);

}  // namespace porone::detail::PORONE_AVX512_NAMESPACE
