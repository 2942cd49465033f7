// The one entry of the public API into the kernels (dispatch.cpp).
#pragma once

#include <string>

#include "condition_table.h"

namespace porone::detail {

// Filters the units that start before `stop` (cut with `end` as the end of
// the text) by the kernel in use, appends the passing ones to `out`, and
// returns where the first unit left alone starts: `stop`, or the start of a
// unit that reaches past it.
const unsigned char* FilterRange(const ConditionTable& table,
                                 const unsigned char* p,
                                 const unsigned char* stop,
                                 const unsigned char* end, std::string& out);

}  // namespace porone::detail
