// The inner loops of the filter. Each one filters the units that start
// before `stop`, cutting with `end` as the end of the text (so a unit that
// starts before `stop` may take bytes up to `end`), appends the passing
// units to `out` and returns where the first unit it left alone starts.
#pragma once

#include <string>

#include "condition_table.h"

namespace porone::detail {

// One unit at a time: cut, look up, append runs of passing units in one
// piece. Runs on every processor and finishes what the block kernels leave.
const unsigned char* FilterUnitsPortable(const ConditionTable& table,
                                         const unsigned char* p,
                                         const unsigned char* stop,
                                         const unsigned char* end,
                                         std::string& out);

// 64 bytes at a time with AVX2 and BMI2: the unit boundaries of a block are
// found for all its bytes at once, so that its lookups do not wait on each
// other. Handles whole blocks only and leaves the rest (less than a block
// and a little look-ahead) to the portable loop.
const unsigned char* FilterBlocksAvx2(const ConditionTable& table,
                                      const unsigned char* p,
                                      const unsigned char* stop,
                                      const unsigned char* end,
                                      std::string& out);

// Whether this build has the AVX2 kernel and this processor and system can
// run it.
bool Avx2KernelRuns() noexcept;

}  // namespace porone::detail
