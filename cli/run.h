// porone-filter as a whole, apart from the process it runs in.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "fault.h"
#include "io.h"
#include "options.h"

namespace porone::cli {

// The locale's character set: the encoding of the command line, and the
// default encoding of the input.
struct Locale {
  std::string charset;  // as CommandLineCharset gives it
};

struct Streams {
  int in = 0;
  int out = 1;
  std::FILE* err = stderr;
};

// Filters the inputs the options name; returns the exit status.
int Run(const Options& options, const Locale& locale, const Streams& streams);

// Parses the arguments after the program name and does what they ask.
int Main(std::span<const char* const> args, const Locale& locale,
         const Streams& streams);

}  // namespace porone::cli
