// How porone-filter tells what went wrong (fault.h).
#include "fault.h"

#include <cstring>

namespace porone::cli {

// Faults are built here as plain values and nothing is printed until Report, whose return value
// can serve as the exit status.
Fault UsageFault(std::string message) { return {kExitUsage, std::move(message), true}; }

Fault FileFault(std::string_view name, int error) {
  // `error` is a copy of errno, so building this string cannot change it before strerror reads it.
  const std::string shown = name == "-" ? "standard input" : std::string(name);
  return {kExitFileError, shown + ": " + std::strerror(error), false};
}

int Report(std::FILE* err, const Fault& fault) {
  // The message goes through %s because a file name in it may contain a percent sign.
  std::fprintf(err, "porone-filter: %s\n", fault.message.c_str());
  if (fault.hint) std::fputs("Try 'porone-filter --help' for more information.\n", err);
  return fault.status;
}

}  // namespace porone::cli
