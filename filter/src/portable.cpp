// The portable kernel: one unit at a time, on every processor. It is the
// whole filter where no block kernel runs, and it finishes the last bytes
// of a text that the block kernels leave.
#include "kernels.h"

namespace porone::detail {

const unsigned char* FilterUnitsPortable(const ConditionTable& table,
                                         const unsigned char* p,
                                         const unsigned char* stop,
                                         const unsigned char* end,
                                         std::string& out) {
  const Cutter& cutter = table.cutter();
  const unsigned char* run = p;
  while (p < stop) {
    const std::size_t n = cutter.UnitLength(p, end);
    if (!table.Passes(p, n)) {
      out.append(reinterpret_cast<const char*>(run),
                 static_cast<std::size_t>(p - run));
      run = p + n;
    }
    p += n;
  }
  out.append(reinterpret_cast<const char*>(run),
             static_cast<std::size_t>(p - run));
  return p;
}

}  // namespace porone::detail
