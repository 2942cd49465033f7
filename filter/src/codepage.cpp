// The lead bytes of each double-byte code page, and the code page of a
// character set name (porone/codepage.h).
#include "porone/codepage.h"

#include <cctype>
#include <charconv>
#include <string>

namespace porone {
namespace {

// Turns a character set name into a code page number, and a code page number into its set of lead
// bytes and its kind. A name is reduced to upper-case letters and digits, then compared with known
// spellings and with numbered families whose number is parsed out of the name. The kind follows
// from whether the lead byte set is empty, except for UTF-8 and EUC-JP, which are picked out by
// number first. The functions share no state.
struct ByteRange {
  unsigned char first;
  unsigned char last;
};

std::bitset<256> FromRanges(std::initializer_list<ByteRange> ranges) {
  std::bitset<256> set;
  for (ByteRange r : ranges) {
    // The counter is wider than a byte, so a range ending at 0xFF would still end the loop instead
    // of wrapping to 0.
    for (unsigned b = r.first; b <= r.last; ++b) set.set(b);
  }
  return set;
}

// Upper case, letters and digits only: "Shift_JIS", "shift-jis" and
// "SHIFTJIS" are one name.
std::string Canonical(std::string_view name) {
  std::string out;
  for (char c : name) {
    // The character functions are undefined for negative values, which a plain char of 0x80 or
    // more can have.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) out.push_back(static_cast<char>(std::toupper(u)));
  }
  return out;
}

// The decimal number that is all of `digits`, or 0.
unsigned Number(std::string_view digits) {
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Empty input, a number too large and trailing characters all give 0: "8I" stops at the I, so
  // the end check rejects it.
  return error == std::errc() && end == digits.data() + digits.size() ? value
                                                                      : 0;
}

}  // namespace

std::bitset<256> LeadByteSet(CodePage codePage) {
  switch (codePage) {
    case kCodePageShiftJis:
      return FromRanges({{0x81, 0x9F}, {0xE0, 0xFC}});
    case kCodePageGbk:
    case kCodePageUhc:
    case kCodePageBig5:
      return FromRanges({{0x81, 0xFE}});
    case kCodePageJohab:
      return FromRanges({{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}});
    case kCodePageEucJp:
      return FromRanges({{0x8E, 0x8F}, {0xA1, 0xFE}});
    default:
      return {};
  }
}

bool IsDoubleByteCodePage(CodePage codePage) {
  return KindOfCodePage(codePage) == CodePageKind::DoubleByte;
}

CodePageKind KindOfCodePage(CodePage codePage) {
  if (codePage == kCodePageUtf8) return CodePageKind::Utf8;
  // Must come before the lead byte test: EUC-JP has lead bytes too and would otherwise count as
  // DoubleByte.
  if (codePage == kCodePageEucJp) return CodePageKind::EucJp;
  return LeadByteSet(codePage).any() ? CodePageKind::DoubleByte
                                     : CodePageKind::SingleByte;
}

CodePage CodePageFromCharset(std::string_view charset) {
  const std::string name = Canonical(charset);
  if (name == "UTF8") return kCodePageUtf8;
  if (name == "SHIFTJIS" || name == "SJIS" || name == "CP932" ||
      name == "WINDOWS31J" || name == "MSKANJI" || name == "WINDOWS932")
    return kCodePageShiftJis;
  if (name == "GBK" || name == "GB2312" || name == "CP936" ||
      name == "WINDOWS936" || name == "EUCCN")
    return kCodePageGbk;
  if (name == "EUCKR" || name == "CP949" || name == "UHC" ||
      name == "WINDOWS949")
    return kCodePageUhc;
  if (name == "BIG5" || name == "CP950" || name == "WINDOWS950" ||
      name == "BIG5HKSCS")
    return kCodePageBig5;
  if (name == "JOHAB" || name == "CP1361") return kCodePageJohab;
  if (name == "EUCJP" || name == "UJIS" || name == "CP20932" || name == "CP51932")
    return kCodePageEucJp;
  if (name == "ANSIX341968" || name == "ASCII" || name == "USASCII")
    return 20127;
  if (name.starts_with("ISO8859")) {
    const unsigned part = Number(std::string_view(name).substr(7));
    // "ISO-8859-15" arrives as "ISO885915", giving part 15 and code page 28605. A part outside 1
    // to 16, or 0 from a failed parse, falls through to Latin-1 at the end.
    if (part >= 1 && part <= 16) return 28590 + part;
  }
  // The length leaves exactly one character after "CP125": "CP1252" gives 1252.
  if (name.starts_with("CP125") && name.size() == 6) {
    return Number(std::string_view(name).substr(2));
  }
  if (name.starts_with("WINDOWS125") && name.size() == 11) {
    return Number(std::string_view(name).substr(7));
  }
  if (name == "KOI8R") return 20866;
  return kCodePageLatin1;
}

}  // namespace porone
