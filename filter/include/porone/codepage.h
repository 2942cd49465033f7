// Code pages: the numbers that name them, which bytes start a double-byte
// character, and which code page the system's locale uses.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

namespace porone {

// Windows code page numbers, the names texts of this kind have always had.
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

// The code page of a character set name as the C library or iconv spell it
// ("UTF-8", "SHIFT_JIS", "CP932", "GBK", "EUC-KR", "BIG5", "ISO-8859-1", …),
// case and punctuation ignored. Unknown names are single-byte (Latin-1).
CodePage CodePageFromCharset(std::string_view charset);

// The code page of the process's locale (LC_CTYPE as the environment sets
// it). Linux announces no change of it while a program runs, so it is read
// when asked and never refreshed behind the caller's back.
CodePage SystemCodePage();

}  // namespace porone
