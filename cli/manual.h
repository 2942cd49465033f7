// The option entries of porone-filter's manual page (porone-filter.1),
// made from the option table (options.h). The page holds them between
// marks, one block a group of options:
//
//   .\" begin options: list
//   ...entries, made from the table...
//   .\" end options
//
// and the text around the blocks is the page's own. The target
// porone-filter-manual-page writes the blocks anew after a change to the
// table; a test checks that the page holds what the table makes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "options.h"

namespace porone::cli {

// How the page names a group in its marks: "list", "classes", "other".
std::string_view GroupMark(OptionDef::Group group);

// An option's tag in roff, "\fB\-i\fR, \fB\-\-include\fR=\fICHARS\fR", as
// OptionSynopsis writes it in --help.
std::string ManualTag(const OptionDef& option);

// The entries of a group, each ".TP", its tag and its body, in table order.
std::string ManualEntries(OptionDef::Group group);

// The page with each block of entries made anew; none where the marks are
// not each group's once, begun and ended.
std::optional<std::string> WithManualEntries(std::string_view page);

}  // namespace porone::cli
