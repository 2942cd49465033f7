// The command line of porone-filter.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "fault.h"
#include "porone/filter.h"

namespace porone::cli {

// Where the list of characters comes from.
enum class ListFrom {
  Chars,  // -i / -x: the argument itself, in the locale's encoding
  File,   // -I / -X: a file in the input's encoding; "-": standard input
};

struct Options {
  enum class Action { Filter, Help, Version, ListClasses };
  Action action = Action::Filter;
  FilterMode mode = FilterMode::Include;
  ListFrom listFrom = ListFrom::Chars;
  std::string list;                     // the characters, or the file name
  std::vector<std::string> classes;     // --include-class, --exclude-class: in `mode`
  std::optional<std::string> encoding;  // as given; none: the locale's
  std::optional<std::string> listEncoding;  // of a list file; none: the input's
  bool unique = false;
  unsigned threads = 0;                 // -j; 0: as many as there are cores
  std::vector<std::string> files;       // none: standard input; "-" too
};

// One option of the command line: its names, its value and its line in
// --help, which is made from this table (and the manual page lists each).
struct OptionDef {
  enum class Group { List, Classes, Other };  // the part of --help it is in
  char shortName;             // 0: the long form only
  std::string_view longName;
  std::string_view value;     // the value's name in --help; empty: takes none
  std::string_view help;      // one line
  Group group;
};

// Every option, in the order --help lists them.
std::span<const OptionDef> OptionDefs();

// How --help and the manual page write an option: "-i, --include=CHARS",
// "    --version".
std::string OptionSynopsis(const OptionDef& option);

// Parses the arguments after the program name; a command line that cannot
// be run is a UsageFault saying why. Options and file names may come in any
// order; "--" ends the options. --help and --version win over everything
// else, so that `porone-filter --help` always helps.
OrFault<Options> ParseArguments(std::span<const char* const> args);

// The text of --help.
std::string HelpText();

// The text of --version.
std::string VersionText();

}  // namespace porone::cli
