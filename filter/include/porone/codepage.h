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
inline constexpr CodePage kCodePageLatin1 = 28591;
inline constexpr CodePage kCodePageUtf8 = 65001;

// The lead bytes of a double-byte code page; empty for UTF-8 and for every
// single-byte code page.
std::bitset<256> LeadByteSet(CodePage codePage);

bool IsDoubleByteCodePage(CodePage codePage);

// How the filter cuts the texts of a code page into units (filter.h).
enum class CodePageKind {
  DoubleByte,  // a lead byte starts a two-byte unit, and so does CR LF
  SingleByte,  // a byte a unit, CR LF aside
  Utf8,        // one well-formed sequence a unit, CR LF one too
};

CodePageKind KindOfCodePage(CodePage codePage);

// The code page of a character set name as the C library or iconv spell it
// ("UTF-8", "SHIFT_JIS", "CP932", "GBK", "EUC-KR", "BIG5", "ISO-8859-1", …),
// case and punctuation ignored. Unknown names are single-byte (Latin-1).
CodePage CodePageFromCharset(std::string_view charset);

}  // namespace porone
