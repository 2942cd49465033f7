// How porone-filter tells what went wrong, in two ways as coreutils does: a
// system call's failure is its errno, which io.h and parallel.h return; a
// fault is one line and the exit status it calls for, which everything
// above them returns (as OrFault<T>, a result or the fault) and Report
// prints as "porone-filter: LINE".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>

namespace porone::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFileError = 1;  // a file unreadable, output unwritable
inline constexpr int kExitUsage = 2;      // a wrong command line

struct Fault {
  int status = kExitUsage;
  std::string message;  // one line, without the program's name
  bool hint = false;    // a wrong option: Report points to --help
};

// A result, or the fault that kept it from being had.
template <class T>
using OrFault = std::variant<T, Fault>;

// A wrong option or option value: exit status 2, with the hint to --help.
Fault UsageFault(std::string message);

// A file that could not be read: exit status 1, "NAME: reason", the name
// as QuotedName writes it; "-" is standard input.
Fault FileFault(std::string_view name, int error);
Fault FileFault(std::string_view name, std::string_view reason);

// The output that could not be written: "standard output: reason".
Fault OutputFault(int error);

// A file name as a message shows it, quoted as coreutils quotes names in
// its messages, so that it stands on the message's one line and reads back
// in a shell: as it is where nothing in it needs quoting; else in single
// quotes, with a control character or a byte that is no printable
// character in the locale as $'\n' or $'\351' between them; in double
// quotes where it holds a single quote and nothing else double quotes
// would change.
std::string QuotedName(std::string_view name);

// Writes "porone-filter: MESSAGE" (and the hint) to `err`; returns the
// fault's exit status.
int Report(std::FILE* err, const Fault& fault);

}  // namespace porone::cli
