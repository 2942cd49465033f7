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

// A file that could not be read or written: exit status 1, "NAME: reason";
// "-" is standard input.
Fault FileFault(std::string_view name, int error);

// Writes "porone-filter: MESSAGE" (and the hint) to `err`; returns the
// fault's exit status.
int Report(std::FILE* err, const Fault& fault);

}  // namespace porone::cli
