// Filtering a whole text into a result that may be new memory (dispatch.h
// filters ranges; this is the one call that writes a large result).
#pragma once

#include <string>

#include "condition_table.h"

namespace porone::detail {

// Filters every unit of [p, end) into `out`, after reserving room for all
// of it (a result is never longer than its source). Where that room is new
// memory, it asks for huge pages, and its pages are made present in bulk a
// few megabytes ahead of the kernel, one call into the system for
// thousands of pages, in the place of a page fault for each page the
// kernel's stores reach: a fault taken in the middle of the filter's work
// costs it several times what the same page costs a plain copy. A system
// without the call (before Linux 5.14) takes the faults as before.
void FilterIntoResult(const ConditionTable& table, const unsigned char* p,
                      const unsigned char* end, std::string& out);

}  // namespace porone::detail
