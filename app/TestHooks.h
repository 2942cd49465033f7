// Hooks for the tests of the window. The program itself never calls them.
#pragma once

#include <string>
#include <string_view>

#include "porone/filter.h"

namespace porone::test_hooks {

using FilterFunction = std::string (*)(std::string_view source, std::string_view condition,
                                       FilterMode mode, CodePage codePage);

// Makes the window's result button call `filter` in place of FilterText,
// for instance one that runs out of memory; nullptr restores FilterText.
void ReplaceFilter(FilterFunction filter);

}  // namespace porone::test_hooks
