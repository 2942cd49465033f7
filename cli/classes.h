// The character classes on porone-filter's command line: --include-class,
// --exclude-class and --list-classes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "fault.h"

namespace porone::cli {

// The classes named in `list`, each by its ASCII name; a fault naming every
// class when a name is unknown or empty. A name is taken as --list-classes
// prints it: the ASCII name in any case, or the Japanese name in UTF-8 or in
// `locale`, the encoding of the command line. The names are separated by
// commas, with or without spaces around them.
OrFault<std::vector<std::string>> ClassNamesIn(std::string_view list,
                                               const Encoding* locale = nullptr);

// The characters of the named classes one after the other, in `to`; the
// characters `to` cannot hold are left out.
std::string ClassChars(const std::vector<std::string>& names, const Encoding& to);

// The text of --list-classes: a line per class with its name, its Japanese
// name (in `terminal`'s encoding where it can hold it, else UTF-8) and how
// many characters it has; with `in`, also how many of them `in` holds.
std::string ClassListText(const Encoding* in, const Encoding& terminal);

}  // namespace porone::cli
