#include "encoding.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "porone/codepage.h"

namespace porone::cli {
namespace {

// ICU's name for the Windows table of a code page of the filter; ICU's
// "cp949" and "cp950" are IBM's tables, which differ from Windows' in places.
const char* WindowsTable(CodePage codePage) {
  switch (codePage) {
    case kCodePageUtf8: return "UTF-8";
    case kCodePageShiftJis: return "windows-31j";
    case kCodePageGbk: return "windows-936-2000";
    case kCodePageUhc: return "windows-949-2000";
    case kCodePageBig5: return "windows-950-2000";
    case kCodePageJohab: return "johab";  // not in every ICU
    default: return nullptr;
  }
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// A converter that stops at the first character it cannot convert instead
// of putting a substitute or a fallback in its place.
Converter OpenStrict(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setFallback(c.get(), false);
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                      nullptr, &status);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr,
                        nullptr, &status);
  return U_SUCCESS(status) ? std::move(c) : nullptr;
}

// ICU's own name of a converter, so that two aliases of one table compare
// equal; empty where ICU has no such converter.
std::string IcuName(const UConverter* c) {
  UErrorCode status = U_ZERO_ERROR;
  const char* name = ucnv_getName(c, &status);
  return U_SUCCESS(status) && name ? name : "";
}

bool AllAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

}  // namespace

std::optional<Encoding> FindEncoding(std::string_view name) {
  if (name.empty()) return std::nullopt;  // ICU would take it for its default
  const CodePage cp = CodePageFromCharset(name);
  if (cp == kCodePageUtf8 || IsDoubleByteCodePage(cp)) {
    const char* table = WindowsTable(cp);
    const Converter c = OpenStrict(table ? table : std::string(name));
    return Encoding{std::string(name), cp, c ? IcuName(c.get()) : ""};
  }
  // The filter takes every other name for a single-byte code page, which it
  // cuts like any other: a CR and the byte after it are the only two-byte
  // unit. So the name must be one of a single-byte encoding ICU knows.
  const Converter c = OpenStrict(std::string(name));
  if (!c || ucnv_getMaxCharSize(c.get()) != 1) return std::nullopt;
  return Encoding{std::string(name), cp, IcuName(c.get())};
}

Encoding LocaleEncoding(std::string_view charset) {
  if (std::optional<Encoding> e = FindEncoding(charset)) return *std::move(e);
  const Converter c = OpenStrict(std::string(charset));
  return Encoding{std::string(charset), 0, c ? IcuName(c.get()) : ""};
}

Conversion ConvertChars(std::string_view chars, const Encoding& from,
                        const Encoding& to) {
  if (from.codePage == to.codePage && from.converter == to.converter) {
    return {std::string(chars), {}};
  }
  if (from.converter.empty() || to.converter.empty()) {
    // All these encodings write ASCII alike; beyond it nothing can be said.
    if (AllAscii(chars)) return {std::string(chars), {}};
    const std::string& missing =
        from.converter.empty() ? from.name : to.name;
    return {{},
            "the listed characters cannot be converted from " + from.name +
                " to " + to.name + " (no converter for " + missing +
                "); give them in a file with -I or -X"};
  }
  const Converter in = OpenStrict(from.converter);
  const Converter out = OpenStrict(to.converter);
  if (!in || !out) {
    return {{}, "no converter from " + from.name + " to " + to.name};
  }
  Conversion result;
  result.bytes.reserve(chars.size() * 2);
  const char* p = chars.data();
  const char* const end = p + chars.size();
  while (p < end) {
    const char* const start = p;
    UErrorCode status = U_ZERO_ERROR;
    const UChar32 c = ucnv_getNextUChar(in.get(), &p, end, &status);
    if (U_FAILURE(status)) {
      result.bytes.clear();
      result.error = "the listed characters are not " + from.name +
                     " text: byte 0x" +
                     Hex(static_cast<unsigned char>(*start), 2) +
                     " at position " + std::to_string(start - chars.data() + 1);
      return result;
    }
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, c);
    char bytes[16];
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(out.get(), bytes, sizeof bytes, units,
                                      length, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
      // Not terminated means it filled the whole buffer: no single
      // character of these encodings is that long, so treat it as failed.
      result.bytes.clear();
      result.error = "the character \"" +
                     std::string(start, static_cast<std::size_t>(p - start)) +
                     "\" (U+" + Hex(static_cast<unsigned>(c), 4) +
                     ") cannot be written in " + to.name;
      return result;
    }
    result.bytes.append(bytes, static_cast<std::size_t>(n));
  }
  return result;
}

}  // namespace porone::cli
