// Code pages: which bytes start a double-byte character, and which code page
// the system's locale uses.
#pragma once

#include <bitset>
#include <string_view>

#include "porone/filter.h"

namespace porone {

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
