// porone-filter: keeps only, or removes, the listed characters of files.
#include <langinfo.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

#include "encoding.h"
#include "io.h"
#include "run.h"

int main(int argc, char** argv) {
  // Before anything is opened, even by setlocale.
  if (!porone::cli::TakeClosedStandardDescriptors()) {
    return porone::cli::Report(
        stderr, {porone::cli::kExitFileError,
                 "cannot open /dev/null for a closed standard descriptor"});
  }
  // The locale decides the encoding of the command line and the default
  // encoding of the input, and the language of the system's error texts.
  std::setlocale(LC_ALL, "");
  // A reader that goes away is seen as EPIPE and ends the run quietly.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    const char* codeset = nl_langinfo(CODESET);
    const porone::cli::Locale locale{porone::cli::CommandLineCharset(
        name ? name : "C", codeset ? codeset : "")};
    const std::size_t count = argc > 0 ? static_cast<std::size_t>(argc - 1) : 0;
    return porone::cli::Main({argv + (argc > 0 ? 1 : 0), count},
                             locale, porone::cli::Streams{});
  } catch (const std::bad_alloc&) {
    return porone::cli::Report(stderr, {porone::cli::kExitFileError, "out of memory"});
  } catch (const std::exception& e) {
    return porone::cli::Report(stderr, {porone::cli::kExitFileError, e.what()});
  }
}
