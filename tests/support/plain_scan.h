// PlainScan, the filter as plainly as it can be written: for every unit of
// the source, a scan of the condition from its first unit, the condition cut
// afresh each time. Slow on purpose (the work grows with the product of the
// two lengths); FilterText must give the same bytes for every input.
//
// The unit rules are written out here again, independently of the library,
// so that a fault in the library's cutting shows as a difference.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "porone/filter.h"

namespace porone::testing {

struct ScanRules {
  bool utf8 = false;
  bool eucJp = false;
  bool lead[256] = {};  // lead bytes of a double-byte code page
};

inline ScanRules RulesFor(CodePage cp) {
  ScanRules r;
  auto range = [&](unsigned a, unsigned b) {
    for (unsigned i = a; i <= b; ++i) r.lead[i] = true;
  };
  switch (cp) {
    case 932: range(0x81, 0x9F); range(0xE0, 0xFC); break;
    case 936: case 949: case 950: range(0x81, 0xFE); break;
    case 1361: range(0x84, 0xD3); range(0xD8, 0xDE); range(0xE0, 0xF9); break;
    case 65001: r.utf8 = true; break;
    case 20932: r.eucJp = true; break;
    default: break;
  }
  return r;
}

// Length of the well-formed UTF-8 sequence at the front of `t`, or 0.
inline std::size_t WellFormedUtf8(std::string_view t) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  const unsigned char b = at(0);
  std::size_t n;
  unsigned long cp;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) { n = 2; cp = b & 0x1F; }
  else if ((b & 0xF0) == 0xE0) { n = 3; cp = b & 0x0F; }
  else if ((b & 0xF8) == 0xF0) { n = 4; cp = b & 0x07; }
  else return 0;
  if (t.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (at(i) & 0x3F);
  }
  static const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < smallest[n]) return 0;                  // overlong
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;      // surrogate
  if (cp > 0x10FFFF) return 0;
  return n;
}

// CR LF is one unit and a CR before anything else a unit alone, in every
// code page; after that, a lead byte takes the next byte along, and in
// UTF-8 a well-formed sequence is one unit.
// EUC-JP: G1 (JIS X 0208) is two bytes of 0xA1..0xFE, G2 (half-width
// kana) SS2 0x8E and one such byte, G3 (JIS X 0212) SS3 0x8F and two; a
// byte that begins none of them whole is a unit alone.
inline std::size_t EucJpLength(std::string_view t) {
  auto gr = [&](std::size_t i) {
    return i < t.size() && static_cast<unsigned char>(t[i]) >= 0xA1 &&
           static_cast<unsigned char>(t[i]) != 0xFF;
  };
  const unsigned char b = static_cast<unsigned char>(t[0]);
  if (b == 0x8E) return gr(1) ? 2 : 1;
  if (b == 0x8F) return gr(1) && gr(2) ? 3 : 1;
  if (gr(0)) return gr(1) ? 2 : 1;
  return 1;
}

inline std::size_t ScanUnitLength(std::string_view t, const ScanRules& r) {
  const unsigned char b = static_cast<unsigned char>(t[0]);
  if (b == 0x0D) return t.size() > 1 && t[1] == '\n' ? 2 : 1;
  if (r.utf8) {
    const std::size_t n = WellFormedUtf8(t);
    return n == 0 ? std::size_t{1} : n;
  }
  if (r.eucJp) return EucJpLength(t);
  return r.lead[b] && t.size() > 1 ? 2 : 1;
}

inline std::string PlainScan(std::string_view source,
                             std::string_view condition, FilterMode mode,
                             CodePage cp) {
  // Nothing listed: nothing kept, or nothing removed.
  if (condition.empty()) {
    return mode == FilterMode::Exclude ? std::string(source) : std::string();
  }
  const ScanRules rules = RulesFor(cp);
  std::string result;
  std::string_view rest = source;
  while (!rest.empty()) {
    const std::string_view u = rest.substr(0, ScanUnitLength(rest, rules));
    std::string_view cond = condition;
    while (!cond.empty()) {
      const std::string_view c = cond.substr(0, ScanUnitLength(cond, rules));
      cond.remove_prefix(c.size());
      if (mode == FilterMode::Include) {
        if (c == u) { result.append(u); break; }
      } else {
        if (c == u) break;
        if (cond.empty()) { result.append(u); break; }
      }
    }
    rest.remove_prefix(u.size());
  }
  return result;
}

}  // namespace porone::testing
