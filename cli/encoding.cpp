// The encodings porone-filter reads (encoding.h): finding one by name, the
// locale's, and the tables that turn characters typed on the command line
// into the bytes of the input's code page.
#include "encoding.h"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bitset>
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
    case kCodePageEucJp: return "EUC-JP";
    default: return nullptr;
  }
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using IcuConverter = std::unique_ptr<UConverter, ConverterClose>;

// A converter that stops at the first character it cannot convert instead
// of putting a substitute or a fallback in its place.
IcuConverter OpenStrict(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  IcuConverter c(ucnv_open(name.c_str(), &status));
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

// The filter's code page whose table ICU's converter `icuName` is (an
// alias such as ms932 or windows-65001 opens the same table); 0 for none.
CodePage CodePageOfTable(const std::string& icuName) {
  for (CodePage cp : {kCodePageUtf8, kCodePageShiftJis, kCodePageGbk,
                      kCodePageUhc, kCodePageBig5, kCodePageEucJp}) {
    const IcuConverter c = OpenStrict(WindowsTable(cp));
    if (c && IcuName(c.get()) == icuName) return cp;
  }
  return 0;
}

// Whether ICU or the C library knows an encoding of this name.
bool KnownEncoding(const std::string& name) {
  if (OpenStrict(name)) return true;
  const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  return true;
}

// Calls f(unit) for every unit of one to three bytes that `cut` (not
// UTF-8's) cuts: each byte alone, each pair of a byte and the one after
// it that is cut as one, and each three bytes cut as one (EUC-JP's 0x8F
// and two); whether a pair is one unit or starts one of three is told by
// an ASCII byte after it and by one that may go on a character.
template <class F>
void ForEachUnit(const UnitCutter& cut, F&& f) {
  for (unsigned b = 0; b < 256; ++b) {
    char unit[3] = {static_cast<char>(b), 0, 0};
    f(std::string_view(unit, 1));
    for (unsigned t = 0; t < 256; ++t) {
      unit[1] = static_cast<char>(t);
      unit[2] = 0;
      const std::size_t beforeAscii = cut({unit, 3});
      unit[2] = static_cast<char>(0xA1);
      const std::size_t beforeHigh = cut({unit, 3});
      if (beforeAscii == 2 || beforeHigh == 2) f(std::string_view(unit, 2));
      if (beforeAscii != 3 && beforeHigh != 3) continue;
      for (unsigned u = 0; u < 256; ++u) {
        unit[2] = static_cast<char>(u);
        if (cut({unit, 3}) == 3) f(std::string_view(unit, 3));
      }
    }
  }
}

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

}  // namespace

std::optional<Encoding> FindEncoding(std::string_view name) {
  if (name.empty()) return std::nullopt;  // ICU would take it for its default
  // Windows' name of UTF-8, which neither ICU nor the C library knows;
  // compared as ICU compares names, case and punctuation aside.
  const std::string_view known =
      ucnv_compareNames(std::string(name).c_str(), "cp65001") == 0 ? "UTF-8" : name;
  CodePage cp = CodePageFromCharset(known);
  // The code pages the filter cuts by their own rule.
  const auto ownRule = [](CodePage page) {
    return KindOfCodePage(page) != CodePageKind::SingleByte;
  };
  IcuConverter c;
  if (!ownRule(cp)) {
    c = OpenStrict(std::string(known));
    if (!c) return std::nullopt;
    if (const CodePage table = CodePageOfTable(IcuName(c.get()))) cp = table;
  }
  if (ownRule(cp)) {
    const char* table = WindowsTable(cp);
    c = OpenStrict(table ? table : std::string(known));
    return Encoding{std::string(name), cp, c ? IcuName(c.get()) : ""};
  }
  // The filter takes every other name for a single-byte code page, which it
  // cuts like any other: a CR and the byte after it are the only two-byte
  // unit. So the name must be one of a single-byte encoding ICU knows.
  if (ucnv_getMaxCharSize(c.get()) != 1) return std::nullopt;
  return Encoding{std::string(name), cp, IcuName(c.get())};
}

namespace {

bool IconvOpens(const char* name) {
  const iconv_t cd = ::iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  return true;
}

// A name of the encoding `name` that the C library's iconv(1) takes: the
// name itself where it does, else the first of ICU's other names for the
// same table that it does (ICU's "cp943" is glibc's "IBM-943"); the name
// itself where none is.
std::string IconvName(const std::string& name) {
  if (IconvOpens(name.c_str())) return name;
  UErrorCode status = U_ZERO_ERROR;
  const uint16_t count = ucnv_countAliases(name.c_str(), &status);
  for (uint16_t k = 0; U_SUCCESS(status) && k < count; ++k) {
    const char* alias = ucnv_getAlias(name.c_str(), k, &status);
    if (U_SUCCESS(status) && alias && IconvOpens(alias)) return alias;
  }
  return name;
}

}  // namespace

std::string RefusedEncoding(std::string_view name) {
  const std::string n(name);
  if (n.empty() || !KnownEncoding(n)) return "unknown encoding '" + n + "'";
  return "the encoding '" + n +
         "' is known, but porone-filter cannot cut its characters; convert "
         "the input to UTF-8 first: iconv -f " + IconvName(n) +
         " -t UTF-8 | porone-filter ...";
}

std::string CommandLineCharset(std::string_view localeName,
                               std::string_view codeset) {
  if (localeName == "C" || localeName == "POSIX") return "UTF-8";
  return std::string(codeset);
}

Encoding LocaleEncoding(std::string_view charset) {
  if (std::optional<Encoding> e = FindEncoding(charset)) return *std::move(e);
  const IcuConverter c = OpenStrict(std::string(charset));
  return Encoding{std::string(charset), 0, c ? IcuName(c.get()) : ""};
}

struct CharTable::Converter {
  IcuConverter icu;
};

namespace {

// Where Windows' table of code page 932 differs from ICU's: ASCII, and five
// single bytes ICU leaves out.
constexpr unsigned char kFirstIcu932Byte = 0x81;
constexpr char32_t kWindows932PrivateUse = 0xF8F0;  // 0xA0, then 0xFD to 0xFF

}  // namespace

std::unique_ptr<CharTable> CharTable::Open(const Encoding& encoding) {
  IcuConverter c = OpenStrict(encoding.converter);
  if (!c) return nullptr;
  return std::unique_ptr<CharTable>(new CharTable(
      encoding.codePage, std::make_unique<Converter>(Converter{std::move(c)})));
}

CharTable::CharTable(CodePage codePage, std::unique_ptr<Converter> converter)
    : codePage_(codePage), icu_(std::move(converter)) {}

CharTable::~CharTable() = default;

std::string CharTable::Write(char32_t c) const {
  if (codePage_ == kCodePageShiftJis) {
    if (c < kFirstIcu932Byte) return std::string(1, static_cast<char>(c));
    if (c == kWindows932PrivateUse) return "\xA0";
    if (c > kWindows932PrivateUse && c <= kWindows932PrivateUse + 3) {
      return std::string(1, static_cast<char>(0xFD + (c - kWindows932PrivateUse - 1)));
    }
  }
  return WriteIcu(c);
}

std::string CharTable::Forms(char32_t c) const {
  std::call_once(othersMade_, [this] {
    // Each unit of the filter that reads as a whole character and is not
    // how that character is written is another form of it.
    if (codePage_ == kCodePageUtf8) return;  // one form per character
    ForEachUnit(UnitCutter(codePage_), [this](std::string_view unit) {
      const Character read = Read(unit);
      if (read.length != unit.size()) return;
      if (Write(read.c) != unit) others_[read.c] += unit;
    });
  });
  std::string forms = Write(c);
  if (const auto other = others_.find(c); other != others_.end()) forms += other->second;
  return forms;
}

CharTable::Character CharTable::Read(std::string_view bytes) const {
  if (codePage_ == kCodePageShiftJis) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b < kFirstIcu932Byte) return {b, 1};
    if (b == 0xA0) return {kWindows932PrivateUse, 1};
    if (b >= 0xFD) return {kWindows932PrivateUse + 1 + (b - 0xFD), 1};
  }
  return ReadIcu(bytes);
}

std::string CharTable::WriteIcu(char32_t c) const {
  UChar units[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(c));
  char bytes[16];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(icu_->icu.get());
  const int32_t n = ucnv_fromUChars(icu_->icu.get(), bytes, sizeof bytes,
                                    units, length, &status);
  // Not terminated means it filled the whole buffer: no single character of
  // these encodings is that long, so it counts as failed. ICU writes
  // nothing at all for a default-ignorable character it cannot hold (U+200B,
  // U+FEFF, …), and some tables write a character one way only: only bytes
  // that read back as the same character are the character.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || n <= 0) {
    return {};
  }
  const std::string_view written(bytes, static_cast<std::size_t>(n));
  const Character back = ReadIcu(written);
  if (back.c != c || back.length != written.size()) return {};
  return std::string(written);
}

CharTable::Character CharTable::ReadIcu(std::string_view bytes) const {
  const char* p = bytes.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetToUnicode(icu_->icu.get());
  const UChar32 c =
      ucnv_getNextUChar(icu_->icu.get(), &p, bytes.data() + bytes.size(), &status);
  if (U_FAILURE(status)) return {};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(p - bytes.data())};
}

namespace {

// Characters that a Japanese text means where the code page holds only a
// neighbour: what Linux input methods and other programs type beside what
// CP932 has (and Japanese fonts draw its 0x5C as ¥ and its 0x7E as ‾).
struct LookAlike {
  char32_t typed;
  char32_t instead;
  const char* note;  // said after the suggestion; may be empty
};
constexpr LookAlike kLookAlikes[] = {
    {0x00A5, 0x005C, ", which Japanese fonts show as \u00A5"},  // ¥ → "\"
    {0x203E, 0x007E, ", which Japanese fonts show as \u203E"},  // ‾ → "~"
    {0x301C, 0xFF5E, ""},  // WAVE DASH 〜 → FULLWIDTH TILDE ～
    {0x2014, 0x2015, ""},  // EM DASH — → HORIZONTAL BAR ―
    {0x2016, 0x2225, ""},  // ‖ → ∥
    {0x2212, 0xFF0D, ""},  // MINUS SIGN − → FULLWIDTH HYPHEN-MINUS －
    {0x00A2, 0xFFE0, ""},  // ¢ → ￠
    {0x00A3, 0xFFE1, ""},  // £ → ￡
    {0x00AC, 0xFFE2, ""},  // ¬ → ￢
};

std::string Utf8(char32_t c) {
  char bytes[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
  return std::string(bytes, static_cast<std::size_t>(length));
}

std::string HexBytes(std::string_view bytes) {
  std::string out = "0x";
  for (const char b : bytes) out += Hex(static_cast<unsigned char>(b), 2);
  return out;
}

// What to list instead of `c`, which `to` cannot write: "; list ... instead",
// or nothing where no neighbour of it is known or `to` has none either.
std::string Instead(char32_t c, const CharTable& to) {
  for (const LookAlike& l : kLookAlikes) {
    if (l.typed != c) continue;
    const std::string bytes = to.Write(l.instead);
    if (bytes.empty()) return {};
    return "; list \"" + Utf8(l.instead) + "\" (U+" + Hex(static_cast<unsigned>(l.instead), 4) +
           ", " + HexBytes(bytes) + ") instead" + l.note;
  }
  return {};
}

OrFault<std::string> Convert(std::string_view chars, const Encoding& from,
                             const Encoding& to, bool everyForm) {
  if (from.converter.empty() || to.converter.empty()) {
    // All these encodings write ASCII alike; beyond it nothing can be said,
    // not even whether the bytes are text.
    if (AllAscii(chars)) return std::string(chars);
    const std::string& missing =
        from.converter.empty() ? from.name : to.name;
    return Fault{kExitUsage,
                 "the listed characters cannot be converted from " + from.name +
                     " to " + to.name + " (no converter for " + missing +
                     "); give them in a file with -I or -X"};
  }
  const std::unique_ptr<CharTable> in = CharTable::Open(from);
  const std::unique_ptr<CharTable> out = CharTable::Open(to);
  if (!in || !out) {
    return Fault{kExitUsage, "no converter from " + from.name + " to " + to.name};
  }
  // Read and written again even where `from` is `to`: bytes that are no
  // text are refused the same way whatever the input's encoding.
  std::string result;
  result.reserve(chars.size() * 2);
  for (std::size_t p = 0; p < chars.size();) {
    const CharTable::Character c = in->Read(chars.substr(p));
    if (c.length == 0) {
      return Fault{kExitUsage, "the listed characters are not " + from.name +
                                   " text: byte 0x" +
                                   Hex(static_cast<unsigned char>(chars[p]), 2) +
                                   " at position " + std::to_string(p + 1)};
    }
    const std::string bytes = everyForm ? out->Forms(c.c) : out->Write(c.c);
    if (bytes.empty()) {
      return Fault{kExitUsage, "the character \"" + std::string(chars.substr(p, c.length)) +
                                   "\" (U+" + Hex(static_cast<unsigned>(c.c), 4) +
                                   ") cannot be written in " + to.name +
                                   Instead(c.c, *out)};
    }
    result += bytes;
    p += c.length;
  }
  return result;
}

}  // namespace

std::size_t FirstNonText(std::string_view bytes, const CharTable& table) {
  for (std::size_t p = 0; p < bytes.size();) {
    const std::size_t n = table.Read(bytes.substr(p)).length;
    if (n == 0) return p;
    p += n;
  }
  return std::string_view::npos;
}

OrFault<std::string> ListFileChars(std::string_view bytes, std::string_view name,
                                   const std::optional<Encoding>& listEncoding,
                                   const Encoding& input) {
  const Encoding& from = listEncoding ? *listEncoding : input;
  const std::string file = "the list file " + (name == "-" ? std::string("standard input") : QuotedName(name));
  const std::unique_ptr<CharTable> table = CharTable::Open(from);
  if (!table) {
    // No table to read it by (cp1361): taken as it is, in the input's
    // encoding, where nothing is to be converted.
    if (!listEncoding || AllAscii(bytes)) return std::string(bytes);
    return Fault{kExitUsage, file + " cannot be converted from " + from.name + " to " +
                                 input.name + " (no converter for " + from.name + ")"};
  }
  if (const std::size_t at = FirstNonText(bytes, *table); at != std::string_view::npos) {
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(
                                     bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    std::string message = file + " is not " + from.name + " text: byte 0x" +
                          Hex(static_cast<unsigned char>(bytes[at]), 2) + " at position " +
                          std::to_string(at + 1) + " (line " + std::to_string(line) + ")";
    // Lists are most often saved in UTF-8, whatever the texts are in.
    if (from.codePage != kCodePageUtf8) {
      const std::unique_ptr<CharTable> utf8 = CharTable::Open(*FindEncoding("utf-8"));
      if (FirstNonText(bytes, *utf8) == std::string_view::npos) {
        message += "; it is valid UTF-8: read it with --list-encoding=utf-8";
      }
    }
    return Fault{kExitUsage, std::move(message)};
  }
  if (!listEncoding) return std::string(bytes);
  return ListedChars(bytes, from, input);
}

OrFault<std::string> ConvertChars(std::string_view chars, const Encoding& from,
                                  const Encoding& to) {
  return Convert(chars, from, to, false);
}

OrFault<std::string> ListedChars(std::string_view chars, const Encoding& from,
                                 const Encoding& to) {
  return Convert(chars, from, to, true);
}

namespace {

bool IsCrLf(std::string_view unit) {
  return unit.size() == 2 && unit[0] == '\r' && unit[1] == '\n';
}

// Every unit the filter cuts in `cut`'s code page (not UTF-8) that `table`
// reads whole as one character, one after the other: the filter in
// exclude mode removes them, and keeps of a text only what is no
// character, a lead byte cut off or a pair no table has.
std::string EveryCharacterUnit(const CharTable& table, const UnitCutter& cut) {
  std::string list;
  // Each unit listed is whole and cut as one whatever follows it.
  ForEachUnit(cut, [&](std::string_view unit) {
    if (IsCrLf(unit) || table.Read(unit).length == unit.size()) list += unit;
  });
  return list;
}

}  // namespace

std::unique_ptr<TextCheck> TextCheck::Open(const Encoding& encoding) {
  const std::unique_ptr<CharTable> table = CharTable::Open(encoding);
  if (!table) return nullptr;
  return std::unique_ptr<TextCheck>(new TextCheck(encoding, *table));
}

TextCheck::TextCheck(Encoding encoding, const CharTable& table)
    : encoding_(std::move(encoding)),
      cut_(encoding_.codePage),
      scan_(cut_, [&](std::string_view unit) {
        return IsCrLf(unit) || table.Read(unit).length == unit.size();
      }),
      // UTF-8 is checked by its own rule, quicker than any lookup.
      invalid_(cut_.kind() == CodePageKind::Utf8 ? "" : EveryCharacterUnit(table, cut_),
               FilterMode::Exclude, encoding_.codePage) {}

TextCheck::~TextCheck() = default;

bool TextCheck::Clean(std::string_view units) const {
  if (cut_.kind() == CodePageKind::Utf8) return scan_.Clean(units);
  // The filter's kernels keep the units that are no character, quicker
  // over double-byte text than any walk by unit: in a clean text none, and
  // the buffer, once grown, is not grown again.
  thread_local std::string kept;
  kept.clear();
  invalid_.Append(units, kept);
  return kept.empty();
}

std::size_t TextCheck::FirstInvalid(std::string_view units) const {
  return scan_.FirstInvalid(units);
}

TextWatch::TextWatch(const TextCheck& check)
    : check_(&check), joiner_(check.cutter()) {}

void TextWatch::Look(std::string_view units) {
  std::size_t from = 0;
  if (!found_ && !check_->Clean(units)) {
    from = check_->FirstInvalid(units);
    found_ = from != std::string_view::npos;
    firstInvalid_ = offset_ + from;
  }
  if (found_ && sample_.size() < kSampleSize) {
    sample_.append(units.substr(from, kSampleSize - sample_.size()));
  }
  offset_ += units.size();
}

void TextWatch::Feed(std::string_view block) {
  if (found_ && sample_.size() >= kSampleSize) return;
  const UnitCutter& cut = check_->cutter();
  joiner_.Feed(block, [&](std::string_view piece, std::size_t decided) {
    // The units that start before `decided`: all of them up to the last
    // boundary before it at once, then the few left one by one.
    std::size_t end = cut.LastBoundary(piece, decided);
    while (end < decided) end += cut(piece.substr(end));
    Look(piece.substr(0, end));
    return end;
  });
}

void TextWatch::Finish() {
  joiner_.Finish([&](std::string_view piece, std::size_t) {
    Look(piece);
    return piece.size();
  });
}

void TextWatch::Add(std::size_t size, std::size_t noCharacterAt, std::string_view bytes) {
  if (!found_ && noCharacterAt != std::string_view::npos) {
    found_ = true;
    firstInvalid_ = offset_ + noCharacterAt;
  }
  if (found_ && sample_.size() < kSampleSize) {
    sample_.append(bytes.substr(0, kSampleSize - sample_.size()));
  }
  offset_ += size;
}

std::string TextWatch::Note(std::string_view name) {
  std::string note;
  if (found_) {
    const Encoding& e = check_->encoding();
    note = (name == "-" ? std::string("standard input") : QuotedName(name)) + ": not " + e.name +
           " text: byte 0x" + Hex(static_cast<unsigned char>(sample_[0]), 2) +
           " at position " + std::to_string(firstInvalid_ + 1);
    const std::string other = LooksLike(sample_, e);
    if (!other.empty()) note += "; it reads as " + other + " (-E " + other + ")";
  }
  joiner_.Finish([](std::string_view piece, std::size_t) { return piece.size(); });
  offset_ = 0;
  firstInvalid_ = 0;
  found_ = false;
  sample_.clear();
  return note;
}

std::string LooksLike(std::string_view bytes, const Encoding& readAs) {
  for (const char* name : {"utf-8", "euc-jp", "cp932"}) {
    const std::optional<Encoding> e = FindEncoding(name);
    const std::string converter = e ? e->converter : LocaleEncoding(name).converter;
    if (converter.empty() || converter == readAs.converter) continue;
    const IcuConverter c = OpenStrict(converter);
    if (!c) continue;
    // The sample may begin inside a character: a few bytes in, all of the
    // rest must be text, a character cut off at its end aside. Text, not
    // just characters: ICU reads EUC-JP's unused bytes 0x80 to 0xA0 as the
    // C1 controls, which no text holds, so that any CP932 text would read
    // as EUC-JP.
    for (std::size_t skip = 0; skip < 4 && skip < bytes.size(); ++skip) {
      ucnv_resetToUnicode(c.get());
      const char* in = bytes.data() + skip;
      const char* const end = bytes.data() + bytes.size();
      UErrorCode status = U_ZERO_ERROR;
      bool text = true;
      while (in < end && U_SUCCESS(status) && text) {
        UChar out[1024];
        UChar* o = out;
        status = U_ZERO_ERROR;
        ucnv_toUnicode(c.get(), &o, out + 1024, &in, end, nullptr, false, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
        text = std::none_of(out, o, [](UChar u) { return u >= 0x80 && u <= 0x9F; });
      }
      if (U_SUCCESS(status) && text) return name;
    }
  }
  return {};
}

}  // namespace porone::cli
