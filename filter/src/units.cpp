// The cutting rule of each code page: which kind of text it is, and which
// bytes start a two-byte unit (declared in porone/detail/units.h).
#include "porone/detail/units.h"

#include <bitset>

namespace porone::detail {

TextKind KindOf(CodePage codePage) {
  if (codePage == kCodePageUtf8) return TextKind::Utf8;
  return IsDoubleByteCodePage(codePage) ? TextKind::DoubleByte
                                        : TextKind::SingleByte;
}

Cutter::Cutter(CodePage codePage) : kind(KindOf(codePage)) {
  const std::bitset<256> lead =
      kind == TextKind::DoubleByte ? LeadByteSet(codePage) : std::bitset<256>();
  for (unsigned b = 0; b < 256; ++b) twoByteStarter[b] = lead.test(b);
  twoByteStarter[kCr] = true;
}

}  // namespace porone::detail
