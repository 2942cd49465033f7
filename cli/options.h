// The command line of porone-filter.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// What the options of a command line have said so far (options.cpp); each
// option's definition applies itself to it.
class ParseState;
struct Encoding;

// One option of the command line, whole: its names, its value, its line in
// --help, its entry in the manual page, and what it does. --help, the
// manual page's option entries (manual.h) and the parser are all made from
// the table of these definitions, so an option is added or changed in one
// place.
struct OptionDef {
  enum class Group { List, Classes, Other };  // the part of --help it is in
  char shortName;             // 0: the long form only
  std::string_view longName;
  std::string_view value;     // the value's name in --help; empty: takes none
  std::string_view help;      // one line
  std::string_view manual;    // the body of its manual page entry, in roff
  Group group;
  // Records the option, with its value where it takes one, or the fault in
  // it (which the parser reports once --help and --version are ruled out).
  void (*apply)(ParseState& state, std::string value);

  bool TakesValue() const { return !value.empty(); }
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
// Class names may be given in `locale`, the encoding of the command line.
OrFault<Options> ParseArguments(std::span<const char* const> args,
                                const Encoding* locale = nullptr);

// The text of --help.
std::string HelpText();

// The text of --version.
std::string VersionText();

}  // namespace porone::cli
