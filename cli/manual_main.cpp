// porone-filter-manual PAGE: writes the option entries of porone-filter's
// manual page anew from the option table (manual.h). Run through the build
// target porone-filter-manual-page after a change to the table.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "manual.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: porone-filter-manual PAGE\n", stderr);
    return 2;
  }
  std::string page;
  {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "porone-filter-manual: cannot read %s\n", argv[1]);
      return 1;
    }
    page.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::optional<std::string> made = porone::cli::WithManualEntries(page);
  if (!made) {
    std::fprintf(stderr,
                 "porone-filter-manual: %s needs each group's marks once: "
                 ".\\\" begin options: list, classes, other ... .\\\" end options\n",
                 argv[1]);
    return 1;
  }
  if (*made == page) return 0;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << *made;
  out.close();
  if (!out) {
    std::fprintf(stderr, "porone-filter-manual: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
