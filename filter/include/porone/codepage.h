// Code pages: the numbers that name them, which bytes start a double-byte
// character, and the code page of a character set name.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

namespace porone {

// A code page by the number its texts are known by: 932 for CP932, the
// Shift_JIS of texts written on Windows, 65001 for UTF-8, and so on.
using CodePage = std::uint32_t;
inline constexpr CodePage kCodePageShiftJis = 932;
inline constexpr CodePage kCodePageGbk = 936;
inline constexpr CodePage kCodePageUhc = 949;
inline constexpr CodePage kCodePageBig5 = 950;
inline constexpr CodePage kCodePageJohab = 1361;
// EUC-JP, as Unix systems write Japanese (JIS X 0208, the half-width kana
// and JIS X 0212), by the number Windows gives it.
inline constexpr CodePage kCodePageEucJp = 20932;
inline constexpr CodePage kCodePageLatin1 = 28591;
inline constexpr CodePage kCodePageUtf8 = 65001;

// The bytes that start a character of more than one byte: the lead bytes
// of a double-byte code page, and EUC-JP's 0x8E, 0x8F and 0xA1 to 0xFE;
// empty for UTF-8 and for every single-byte code page.
std::bitset<256> LeadByteSet(CodePage codePage);

// Whether the code page is cut as a double-byte one (CodePageKind).
bool IsDoubleByteCodePage(CodePage codePage);

// How the filter cuts the texts of a code page into units (filter.h).
enum class CodePageKind {
  DoubleByte,  // a lead byte starts a two-byte unit, and so does CR LF
  SingleByte,  // a byte a unit, CR LF aside
  Utf8,        // one well-formed sequence a unit, CR LF one too
  EucJp,       // a pair of 0xA1..0xFE, 0x8E and one, 0x8F and two; CR LF
};

CodePageKind KindOfCodePage(CodePage codePage);

// The code page of a character set name as the C library or iconv spell it
// ("UTF-8", "SHIFT_JIS", "CP932", "EUC-JP", "GBK", "EUC-KR", "BIG5",
// "ISO-8859-1", …),
// case and punctuation ignored. Unknown names are single-byte (Latin-1).
CodePage CodePageFromCharset(std::string_view charset);

}  // namespace porone
