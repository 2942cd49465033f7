// The encodings of porone-filter (cli/encoding.h): their names, the
// conversion of a list typed on the command line, and the tables that turn
// its characters into the bytes of the input's code page, checked for every
// code point and every one- and two-byte sequence against the C library's
// iconv(3) as an independent table.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding.h"
#include "text_scan.h"
#include "porone/filter.h"

namespace porone::cli {
namespace {

std::string Hex(std::string_view bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out.empty() ? "nothing" : out;
}

// What a conversion gave, or why not; empty where it has nothing of that.
std::string Bytes(const OrFault<std::string>& r) {
  const std::string* bytes = std::get_if<std::string>(&r);
  return bytes ? *bytes : "";
}
std::string Message(const OrFault<std::string>& r) {
  const Fault* fault = std::get_if<Fault>(&r);
  return fault ? fault->message : "";
}

std::string CodePointName(char32_t c) {
  char b[16];
  std::snprintf(b, sizeof b, "U+%04X", static_cast<unsigned>(c));
  return b;
}

// glibc's table of an encoding, one character at a time.
class Iconv {
 public:
  Iconv(const char* name, bool singleByte)
      : to_(::iconv_open(name, "UTF-32LE")),
        from_(::iconv_open("UTF-32LE", name)),
        singleByte_(singleByte) {}
  ~Iconv() {
    if (ok()) {
      ::iconv_close(to_);
      ::iconv_close(from_);
    }
  }
  bool ok() const {
    return to_ != kFailed && from_ != kFailed;
  }

  // The bytes of `c`, or nothing where glibc has no mapping, or only one
  // it counts as irreversible (a substitute).
  std::string Write(char32_t c) {
    char in[4] = {static_cast<char>(c), static_cast<char>(c >> 8),
                  static_cast<char>(c >> 16), static_cast<char>(c >> 24)};
    char out[16];
    char* ip = in;
    char* op = out;
    std::size_t inLeft = sizeof in, outLeft = sizeof out;
    ::iconv(to_, nullptr, nullptr, nullptr, nullptr);
    const std::size_t irreversible = ::iconv(to_, &ip, &inLeft, &op, &outLeft);
    if (irreversible != 0) return {};
    ::iconv(to_, nullptr, nullptr, &op, &outLeft);
    std::string bytes(out, static_cast<std::size_t>(op - out));
    // glibc writes some precomposed letters of code pages 1255 and 1258 as
    // a base letter and a combining mark: two bytes, which the filter cuts
    // as two characters of a single-byte code page. No character of such a
    // code page is more than one byte.
    if (singleByte_ && bytes.size() > 1) return {};
    return bytes;
  }

  // The character at the front of `bytes`: one byte where that is a whole
  // character, else two.
  CharTable::Character Read(std::string_view bytes) {
    for (std::size_t n = 1; n <= bytes.size() && n <= 2; ++n) {
      char32_t out = 0;
      char* ip = const_cast<char*>(bytes.data());
      char* op = reinterpret_cast<char*>(&out);
      std::size_t inLeft = n, outLeft = sizeof out;
      ::iconv(from_, nullptr, nullptr, nullptr, nullptr);
      const std::size_t r = ::iconv(from_, &ip, &inLeft, &op, &outLeft);
      if (r == static_cast<std::size_t>(-1) && errno == EINVAL) continue;
      if (r == static_cast<std::size_t>(-1)) return {};
      // Code pages that compose hold a letter back until they see what
      // follows; one byte is all of a character here.
      ::iconv(from_, nullptr, nullptr, &op, &outLeft);
      if (outLeft != 0 || inLeft != 0) return {};
      return {out, n};
    }
    return {};
  }

 private:
  static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);
  iconv_t to_;
  iconv_t from_;
  bool singleByte_;
};

// Where the table the texts come from, Windows', is known to differ from
// glibc's. Each entry says why.
struct Difference {
  enum Kind {
    // glibc writes these code points, Windows only by a best-fit look-alike;
    // porone-filter refuses them as it refuses every look-alike.
    Refused,
    // Windows maps each of these code points to the byte of the same value
    // and back; glibc leaves the byte unassigned.
    SameByte,
    // Windows maps `first` to `bytes` and back; glibc has neither.
    Bytes,
    // Windows has the character twice and writes it as `bytes`; glibc
    // writes the other place. Both read as the character.
    WrittenAs,
    // Windows maps its user-defined area (and places its table leaves
    // open) to the Private Use Area, one place to one code point; glibc
    // has none of them. The code points must go to two bytes that glibc
    // cannot read and that read back as the same code point.
    PrivateUse,
  };
  Kind kind;
  char32_t first;
  char32_t last;
  std::string_view bytes;
  const char* why;
};

struct TableCase {
  const char* name;      // as porone-filter is given it
  const char* glibc;     // iconv's name of the same table
  bool singleByte;
  std::vector<Difference> differences;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

using D = Difference;

// Windows' unassigned bytes of its single-byte code pages read as the C1
// control of the same value (and write back); glibc follows the published
// mapping, which leaves them out.
std::vector<Difference> C1Controls(std::initializer_list<char32_t> bytes) {
  std::vector<Difference> list;
  for (char32_t b : bytes) {
    list.push_back({D::SameByte, b, b, {}, "unassigned byte read as C1 control"});
  }
  return list;
}

std::vector<Difference> Plus(std::vector<Difference> a,
                             std::initializer_list<Difference> b) {
  a.insert(a.end(), b);
  return a;
}

std::vector<TableCase> Tables() {
  const char* bestFit932 =
      "glibc writes it for EUC-JP round trips; Windows' CP932 only by best fit";
  std::vector<TableCase> tables = {
      {"utf-8", "UTF-8", false, {}},
      {"cp932", "CP932", false,
       {{D::Refused, 0x00A2, 0x00A3, {}, bestFit932},  // ¢ £, not ￠ ￡
        {D::Refused, 0x00A5, 0x00A5, {}, bestFit932},  // ¥ is not "\"
        {D::Refused, 0x00AC, 0x00AC, {}, bestFit932},  // ¬, not ￢
        {D::Refused, 0x2014, 0x2014, {}, bestFit932},  // — is 0x815C's U+2015
        {D::Refused, 0x2016, 0x2016, {}, bestFit932},  // ‖, not ∥
        {D::Refused, 0x203E, 0x203E, {}, bestFit932},  // ‾ is not "~"
        {D::Refused, 0x2212, 0x2212, {}, bestFit932},  // −, not －
        {D::Refused, 0x301C, 0x301C, {}, bestFit932},  // 〜, not ～
        {D::SameByte, 0x0080, 0x0080, {}, "Windows reads 0x80 as U+0080"},
        {D::Bytes, 0xF8F0, 0xF8F0, "\xA0", "Windows' single byte 0xA0"},
        {D::Bytes, 0xF8F1, 0xF8F1, "\xFD", "Windows' single byte 0xFD"},
        {D::Bytes, 0xF8F2, 0xF8F2, "\xFE", "Windows' single byte 0xFE"},
        {D::Bytes, 0xF8F3, 0xF8F3, "\xFF", "Windows' single byte 0xFF"}}},
      {"cp936", "CP936", false,
       {{D::PrivateUse, 0xE000, 0xE864, {}, "user-defined area and open places of GBK"},
        {D::Bytes, 0xF8F5, 0xF8F5, "\xFF", "Windows' single byte 0xFF"}}},
      {"cp949", "CP949", false,
       {{D::PrivateUse, 0xE000, 0xE0BB, {}, "user-defined rows C9 and FE"},
        {D::SameByte, 0x0080, 0x0080, {}, "Windows reads 0x80 as U+0080"},
        {D::Bytes, 0xF8F7, 0xF8F7, "\xFF", "Windows' single byte 0xFF"}}},
      {"cp950", "BIG5", false,
       {{D::PrivateUse, 0xE000, 0xF6B0, {}, "user-defined areas of Big5"},
        {D::Bytes, 0xF8F8, 0xF8F8, "\xFF", "Windows' single byte 0xFF"},
        // ═ ╞ ╪ ╡ stand at A2A4 to A2A7 and again among the box drawings of
        // F9; Windows writes the latter.
        {D::WrittenAs, 0x2550, 0x2550, "\xF9\xF9", "box drawing written in F9"},
        {D::WrittenAs, 0x255E, 0x255E, "\xF9\xE9", "box drawing written in F9"},
        {D::WrittenAs, 0x2561, 0x2561, "\xF9\xEB", "box drawing written in F9"},
        {D::WrittenAs, 0x256A, 0x256A, "\xF9\xEA", "box drawing written in F9"}}},
      {"ascii", "ANSI_X3.4-1968", true, {}},
      {"latin1", "ISO-8859-1", true, {}},
      {"koi8-r", "KOI8-R", true, {}},
      {"koi8-u", "KOI8-U", true, {}},
      {"cp1250", "CP1250", true, C1Controls({0x81, 0x83, 0x88, 0x90, 0x98})},
      {"cp1251", "CP1251", true, C1Controls({0x98})},
      {"cp1252", "CP1252", true, C1Controls({0x81, 0x8D, 0x8F, 0x90, 0x9D})},
      {"cp1253", "CP1253", true,
       Plus(C1Controls({0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98,
                        0x9A, 0x9C, 0x9D, 0x9E, 0x9F}),
            {{D::SameByte, 0xAA, 0xAA, {},
              "ICU's table (IBM's) puts U+00AA at the byte 0xAA, which the "
              "published table leaves unassigned; a Windows text never has it"}})},
      {"cp1254", "CP1254", true,
       C1Controls({0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E})},
      {"cp1255", "CP1255", true,
       C1Controls({0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D,
                   0x9E, 0x9F})},
      {"cp1256", "CP1256", true, {}},
      {"cp1257", "CP1257", true,
       C1Controls({0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F})},
      {"cp1258", "CP1258", true,
       Plus(C1Controls({0x81, 0x8A, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9D, 0x9E}),
            {{D::Refused, 0x0340, 0x0341, {},
              "canonical duplicates of U+0300 and U+0301, which alone have "
              "the bytes 0xCC and 0xEC"}})},
  };
  for (const char* iso : {"ISO-8859-2", "ISO-8859-3", "ISO-8859-4",
                          "ISO-8859-5", "ISO-8859-6", "ISO-8859-7",
                          "ISO-8859-8", "ISO-8859-9", "ISO-8859-10",
                          "ISO-8859-11", "ISO-8859-13", "ISO-8859-14",
                          "ISO-8859-15"}) {
    tables.push_back({iso, iso, true, {}});
  }
  return tables;
}

class EveryCharacter : public ::testing::TestWithParam<TableCase> {
 protected:
  void SetUp() override {
    const TableCase& c = GetParam();
    const std::optional<Encoding> encoding = FindEncoding(c.name);
    ASSERT_TRUE(encoding.has_value()) << c.name;
    table_ = CharTable::Open(*encoding);
    ASSERT_NE(table_, nullptr);
    reference_ = std::make_unique<Iconv>(c.glibc, c.singleByte);
    ASSERT_TRUE(reference_->ok()) << "glibc has no " << c.glibc;
  }

  const Difference* DifferenceAt(char32_t c) const {
    for (const Difference& d : GetParam().differences) {
      if (c >= d.first && c <= d.last) return &d;
    }
    return nullptr;
  }

  // Collects what differs and reports the first few, so that a wrong table
  // shows what is wrong without thousands of lines.
  void Mismatch(const std::string& what) {
    if (++mismatches_ <= 20) ADD_FAILURE() << what;
  }
  void TearDown() override {
    EXPECT_EQ(mismatches_, 0) << "places that differ in " << GetParam().name;
  }

  std::unique_ptr<CharTable> table_;
  std::unique_ptr<Iconv> reference_;
  int mismatches_ = 0;
};

TEST_P(EveryCharacter, IsWrittenAsWindowsWritesIt) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;  // surrogates are no characters
    const std::string actual = table_->Write(c);
    const Difference* d = DifferenceAt(c);
    std::string expected = reference_->Write(c);
    if (d != nullptr) {
      switch (d->kind) {
        case D::Refused: expected.clear(); break;
        case D::SameByte: expected = std::string(1, static_cast<char>(c)); break;
        case D::Bytes:
        case D::WrittenAs: expected = d->bytes; break;
        case D::PrivateUse: {
          const CharTable::Character back = table_->Read(actual);
          if (actual.size() != 2 || back.c != c || back.length != 2 ||
              reference_->Read(actual).length != 0) {
            Mismatch(CodePointName(c) + " of the user-defined area is written " +
                     Hex(actual));
          }
          continue;
        }
      }
    }
    if (actual != expected) {
      Mismatch(CodePointName(c) + " is written " + Hex(actual) + ", not " +
               Hex(expected));
    }
  }
}

TEST_P(EveryCharacter, IsReadAsWindowsReadsIt) {
  // What each character is written as reads back as that character...
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    const Difference* d = DifferenceAt(c);
    if (d && d->kind == D::Refused) continue;  // glibc's bytes are another's
    const std::string bytes =
        d && (d->kind == D::Bytes || d->kind == D::WrittenAs) ? std::string(d->bytes)
        : d && d->kind == D::SameByte ? std::string(1, static_cast<char>(c))
                                      : reference_->Write(c);
    if (bytes.empty()) continue;
    const CharTable::Character read = table_->Read(bytes);
    if (read.c != c || read.length != bytes.size()) {
      Mismatch(Hex(bytes) + " reads as " + CodePointName(read.c) + " of " +
               std::to_string(read.length) + " bytes, not " + CodePointName(c));
    }
  }
  // ... and every one- and two-byte sequence reads as glibc reads it: the
  // same character of the same length, or none.
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
      const std::string_view bytes(pair, 2);
      const CharTable::Character actual = table_->Read(bytes);
      CharTable::Character expected = reference_->Read(bytes);
      if (expected.length == 0 && actual.length != 0) {
        // Where Windows has what glibc lacks, the difference names it.
        const Difference* d = DifferenceAt(actual.c);
        const bool named =
            d && ((d->kind == D::PrivateUse && actual.length == 2 &&
                   table_->Write(actual.c) == bytes) ||
                  (d->kind == D::SameByte && actual.length == 1 &&
                   actual.c == first) ||
                  (d->kind == D::Bytes && bytes.starts_with(d->bytes) &&
                   actual.length == d->bytes.size()));
        if (named) expected = actual;
      }
      if (actual.c != expected.c || actual.length != expected.length) {
        Mismatch(Hex(bytes) + " reads as " + CodePointName(actual.c) + " of " +
                 std::to_string(actual.length) + " bytes, not " +
                 CodePointName(expected.c) + " of " +
                 std::to_string(expected.length));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, EveryCharacter, ::testing::ValuesIn(Tables()),
    [](const ::testing::TestParamInfo<TableCase>& info) {
      std::string name;
      for (char c : std::string_view(info.param.name)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

// Every byte sequence of one or two bytes that reads as a character is one
// of its forms, and every form reads as the character: the code pages'
// doubles (CP932's NEC and IBM rows, CP950's box drawings) are all found.
struct FormsCase {
  const char* name;
  int charactersWithMoreForms;
};

void PrintTo(const FormsCase& c, std::ostream* os) { *os << c.name; }

class EveryForm : public ::testing::TestWithParam<FormsCase> {};

TEST_P(EveryForm, ReadsAsItsCharacterAndNoOtherIsLeftOut) {
  const std::optional<Encoding> encoding = FindEncoding(GetParam().name);
  ASSERT_TRUE(encoding.has_value());
  const std::unique_ptr<CharTable> table = CharTable::Open(*encoding);
  ASSERT_NE(table, nullptr);
  const UnitCutter cut(encoding->codePage);
  int withMoreForms = 0;
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    const std::string forms = table->Forms(c);
    const std::string written = table->Write(c);
    // The written form first; a character that the table reads but does
    // not write (EUC-JP's 8EE0 for ¢) has only the forms that read as it.
    if (!forms.starts_with(written) || (forms.empty() && !written.empty())) {
      if (++mismatches < 10) ADD_FAILURE() << CodePointName(c) << ": " << Hex(forms);
    }
    std::size_t count = 0;
    for (std::string_view rest = forms; !rest.empty(); ++count) {
      const std::size_t n = cut(rest);
      const CharTable::Character read = table->Read(rest.substr(0, n));
      if (read.c != c || read.length != n) {
        if (++mismatches < 10) ADD_FAILURE() << Hex(rest.substr(0, n)) << " is no form of " << CodePointName(c);
      }
      rest.remove_prefix(n);
    }
    if (count > 1) ++withMoreForms;
  }
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      // EUC-JP's 0x8F starts units of three bytes.
      for (unsigned third = 0x41; third < 256; third += first == 0x8F ? 1 : 256) {
        const char window[3] = {static_cast<char>(first), static_cast<char>(second),
                                static_cast<char>(third)};
        const std::string_view unit(window, cut(std::string_view(window, 3)));
        const CharTable::Character read = table->Read(unit);
        if (read.length != unit.size()) continue;
        const std::string forms = table->Forms(read.c);
        bool found = false;
        for (std::string_view rest = forms; !rest.empty() && !found;) {
          const std::size_t n = cut(rest);
          found = rest.substr(0, n) == unit;
          rest.remove_prefix(n);
        }
        if (!found && ++mismatches < 10) {
          ADD_FAILURE() << Hex(unit) << " reads as " << CodePointName(read.c)
                        << " but is not among its forms " << Hex(forms);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(withMoreForms, GetParam().charactersWithMoreForms);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, EveryForm,
    ::testing::Values(FormsCase{"cp932", 396}, FormsCase{"euc-jp", 312}, FormsCase{"cp950", 10},
                      FormsCase{"cp936", 0},
                      FormsCase{"cp949", 0}, FormsCase{"cp1252", 0}, FormsCase{"utf-8", 0}),
    [](const ::testing::TestParamInfo<FormsCase>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// --- names and the conversion of a whole list

TEST(Encodings, NamesGiveTheFilterCodePage) {
  const std::vector<std::pair<const char*, CodePage>> cases = {
      {"utf-8", kCodePageUtf8},         {"UTF8", kCodePageUtf8},
      {"cp932", kCodePageShiftJis},     {"Shift_JIS", kCodePageShiftJis},
      {"sjis", kCodePageShiftJis},      {"Windows-31J", kCodePageShiftJis},
      {"cp936", kCodePageGbk},          {"GBK", kCodePageGbk},
      {"cp949", kCodePageUhc},          {"cp950", kCodePageBig5},
      {"big5", kCodePageBig5},          {"cp1361", kCodePageJohab},
      {"latin1", kCodePageLatin1},      {"ISO-8859-1", kCodePageLatin1},
      {"cp1252", 1252},                 {"ANSI_X3.4-1968", 20127},
      // Other names of the same tables, Windows' and ICU's.
      {"ms932", kCodePageShiftJis},     {"windows-932", kCodePageShiftJis},
      {"cp65001", kCodePageUtf8},       {"CP-65001", kCodePageUtf8},
      {"windows-65001", kCodePageUtf8}, {"ms936", kCodePageGbk},
      {"ms949", kCodePageUhc},          {"ms950", kCodePageBig5},
      {"euc-jp", kCodePageEucJp},       {"EUC-JP", kCodePageEucJp},
      {"eucJP", kCodePageEucJp},        {"ujis", kCodePageEucJp},
  };
  for (const auto& [name, cp] : cases) {
    SCOPED_TRACE(name);
    const std::optional<Encoding> e = FindEncoding(name);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->codePage, cp);
    EXPECT_EQ(e->name, name);
    // Every name of a code page of the filter converts by its one table.
    if (cp == kCodePageUtf8 || cp == kCodePageShiftJis || cp == kCodePageGbk ||
        cp == kCodePageUhc || cp == kCodePageBig5 || cp == kCodePageEucJp) {
      EXPECT_EQ(e->converter, FindEncoding(cp == kCodePageUtf8    ? "utf-8"
                                           : cp == kCodePageEucJp ? "euc-jp"
                                                                  : "cp" + std::to_string(cp))
                                  ->converter);
      EXPECT_FALSE(e->converter.empty());
    }
  }
}

TEST(Encodings, AnySingleByteEncodingIsCutAsSingleByte) {
  const std::optional<Encoding> e = FindEncoding("koi8-r");
  ASSERT_TRUE(e.has_value());
  EXPECT_NE(e->codePage, kCodePageUtf8);
  EXPECT_EQ(UnitLength("\xE0\xE0", e->codePage), 1u);
}

TEST(Encodings, KnownEncodingsThatCannotBeFilteredSaySoAndWhatToDo) {
  // The command the message suggests must run: the name it gives iconv is
  // one that glibc's iconv opens, the user's own where glibc knows it.
  const std::pair<const char*, const char*> cases[] = {
      {"utf-16", "utf-16"},
      {"gb18030", "gb18030"},     {"iso-2022-jp", "iso-2022-jp"},
      {"EUC-JP-MS", "EUC-JP-MS"}, {"cp943", "ibm-943"},
      {"CP943C", "ibm-943"},
  };
  for (const auto& [name, iconvName] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RefusedEncoding(name),
              std::string("the encoding '") + name +
                  "' is known, but porone-filter cannot cut its characters; "
                  "convert the input to UTF-8 first: iconv -f " + iconvName +
                  " -t UTF-8 | porone-filter ...");
    const std::string message = RefusedEncoding(name);
    const std::size_t from = message.find("iconv -f ") + 9;
    const std::string suggested = message.substr(from, message.find(' ', from) - from);
    const iconv_t cd = ::iconv_open("UTF-8", suggested.c_str());
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "glibc's iconv refuses " << suggested;
    if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
  }
  EXPECT_EQ(RefusedEncoding("klingon"), "unknown encoding 'klingon'");
  EXPECT_EQ(RefusedEncoding(""), "unknown encoding ''");
}

TEST(Encodings, TheCAndPosixLocalesTypeUtf8) {
  const std::vector<std::pair<std::pair<const char*, const char*>, const char*>> cases = {
      {{"C", "ANSI_X3.4-1968"}, "UTF-8"},
      {{"POSIX", "ANSI_X3.4-1968"}, "UTF-8"},
      {{"C.UTF-8", "UTF-8"}, "UTF-8"},
      {{"ja_JP.SJIS", "SHIFT_JIS"}, "SHIFT_JIS"},
      {{"en_US.ISO-8859-1", "ISO-8859-1"}, "ISO-8859-1"},
  };
  for (const auto& [locale, charset] : cases) {
    SCOPED_TRACE(locale.first);
    EXPECT_EQ(CommandLineCharset(locale.first, locale.second), charset);
  }
}

TEST(Encodings, UnknownAndUncuttableEncodingsAreRefused) {
  for (const char* name : {"utf-16", "iso-2022-jp", "EUC-JP-MS", "nonsense", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FindEncoding(name).has_value());
  }
}

struct ConversionCase {
  const char* what;
  const char* from;
  const char* to;
  std::string chars;
  std::string bytes;      // expected when `error` is empty
  std::string error;      // a part of the expected message
  bool wholeMessage = false;  // `error` is all of it
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.what; }

class Converts : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Converts, CharsIntoTheInputsEncoding) {
  const ConversionCase& c = GetParam();
  const OrFault<std::string> result =
      ConvertChars(c.chars, LocaleEncoding(c.from), *FindEncoding(c.to));
  if (c.error.empty()) {
    EXPECT_EQ(Message(result), "");
    EXPECT_EQ(Bytes(result), c.bytes);
  } else {
    EXPECT_NE(Message(result).find(c.error), std::string::npos) << Message(result);
    if (c.wholeMessage) {
      EXPECT_EQ(Message(result), c.error);
    }
    EXPECT_EQ(std::get<Fault>(result).status, kExitUsage);
    EXPECT_FALSE(std::get<Fault>(result).hint);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Converts,
    ::testing::Values(
        // 表ソ能∀ｱ
        ConversionCase{"utf8_to_cp932", "UTF-8", "cp932",
                       "\xE8\xA1\xA8\xE3\x82\xBD\xE8\x83\xBD\xE2\x88\x80\xEF\xBD\xB1",
                       "\x95\x5C\x83\x5C\x94\x5C\x81\xCD\xB1", ""},
        // 表ソ能ｱ and 丂 of JIS X 0212: two bytes, SS2 and one, SS3 and two.
        ConversionCase{"utf8_to_eucjp", "UTF-8", "euc-jp",
                       "\xE8\xA1\xA8\xE3\x82\xBD\xE8\x83\xBD\xEF\xBD\xB1\xE4\xB8\x82",
                       "\xC9\xBD\xA5\xBD\xC7\xBD\x8E\xB1\x8F\xB0\xA1", ""},
        ConversionCase{"eucjp_to_utf8", "EUC-JP", "utf-8", "\xC9\xBD\x8F\xB0\xA1\r\n",
                       "\xE8\xA1\xA8\xE4\xB8\x82\r\n", ""},
        ConversionCase{"cp932_to_utf8", "SHIFT_JIS", "utf-8",
                       "\x95\x5C\x0D\x0A", "\xE8\xA1\xA8\r\n", ""},
        ConversionCase{"utf8_to_latin1", "UTF-8", "latin1", "\xC3\xA9", "\xE9", ""},
        ConversionCase{"ascii_into_an_encoding_icu_lacks", "UTF-8", "cp1361",
                       "abc\\", "abc\\", ""},
        // 한 has no place in code page 932.
        ConversionCase{"hangul_to_cp932", "UTF-8", "cp932", "a\xED\x95\x9C", "",
                       "the character \"\xED\x95\x9C\" (U+D55C) cannot be written in cp932"},
        // 〜 (WAVE DASH) is not ～ (0x81 0x60 in code page 932): no fallback,
        // but the message says what to list instead.
        ConversionCase{"wave_dash_is_not_replaced", "UTF-8", "cp932",
                       "\xE3\x80\x9C", "",
                       "the character \"\xE3\x80\x9C\" (U+301C) cannot be written in cp932; "
                       "list \"\xEF\xBD\x9E\" (U+FF5E, 0x8160) instead"},
        // ¥ is not in CP932: Japanese fonts show its backslash 0x5C as ¥.
        ConversionCase{"yen_sign_is_not_replaced", "UTF-8", "cp932", "\xC2\xA5", "",
                       "the character \"\xC2\xA5\" (U+00A5) cannot be written in cp932; "
                       "list \"\\\" (U+005C, 0x5C) instead, which Japanese fonts show as \xC2\xA5"},
        ConversionCase{"em_dash_is_not_replaced", "UTF-8", "cp932", "\xE2\x80\x94", "",
                       "(U+2014) cannot be written in cp932; list \"\xE2\x80\x95\" (U+2015, 0x815C) instead"},
        // Where the look-alike is no better, nothing is suggested.
        ConversionCase{"wave_dash_in_ascii_suggests_nothing", "UTF-8", "ascii",
                       "\xE3\x80\x9C", "",
                       "the character \"\xE3\x80\x9C\" (U+301C) cannot be written in ascii", true},
        ConversionCase{"yen_sign_to_latin1", "UTF-8", "latin1", "\xC2\xA5", "\xA5", ""},
        ConversionCase{"kanji_to_latin1", "UTF-8", "latin1", "\xE8\xA1\xA8", "",
                       "(U+8868) cannot be written in latin1"},
        ConversionCase{"ill_formed_locale_text", "UTF-8", "cp932", "ab\xFF", "",
                       "byte 0xFF at position 3"},
        ConversionCase{"non_ascii_into_an_encoding_icu_lacks", "UTF-8", "cp1361",
                       "\xED\x95\x9C", "", "-I or -X"},
        // ICU writes nothing for a default-ignorable character it cannot
        // hold; dropped silently, "a" + ZERO WIDTH SPACE would become "a".
        ConversionCase{"ignorable_is_not_dropped", "UTF-8", "cp932",
                       "a\xE2\x80\x8B", "", "(U+200B) cannot be written in cp932"},
        // ICU's table writes U+F86F as 0x8782, which reads back as №.
        ConversionCase{"one_way_mapping_is_refused", "UTF-8", "cp932",
                       "\xEF\xA1\xAF", "", "(U+F86F) cannot be written in cp932"},
        // The end-of-file mark ^Z and the other controls are themselves.
        ConversionCase{"controls_to_cp932", "UTF-8", "cp932", "\x1A\x1C\x7F",
                       "\x1A\x1C\x7F", ""},
        ConversionCase{"controls_from_cp932", "SHIFT_JIS", "utf-8", "\x1A\x1C\x7F",
                       "\x1A\x1C\x7F", ""},
        // Windows' single bytes of code page 932 beyond its table.
        ConversionCase{"windows_single_bytes_to_cp932", "UTF-8", "cp932",
                       "\xC2\x80\xEF\xA3\xB0\xEF\xA3\xB1\xEF\xA3\xB2\xEF\xA3\xB3",
                       "\x80\xA0\xFD\xFE\xFF", ""},
        // In the C locale the command line is UTF-8; ASCII holds no い.
        ConversionCase{"non_ascii_into_ascii", "UTF-8", "ascii", "\xE3\x81\x84",
                       "", "(U+3044) cannot be written in ascii"}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
      return std::string(info.param.what);
    });

// Bytes that are no text in the locale's encoding are refused with the same
// message whatever the input's encoding, the locale's own included: a list
// saved in the wrong encoding never filters silently by its raw bytes.
TEST(Converts, BytesThatAreNoTextAreRefusedWhateverTheInput) {
  struct Case {
    const char* from;
    std::string chars;
    std::string error;
  } cases[] = {
      {"UTF-8", "\xFF", "the listed characters are not UTF-8 text: byte 0xFF at position 1"},
      {"UTF-8", "a\xE3\x81", "the listed characters are not UTF-8 text: byte 0xE3 at position 2"},
      {"UTF-8", "\xC0\xAF", "the listed characters are not UTF-8 text: byte 0xC0 at position 1"},
      {"UTF-8", "\xED\xA0\x80", "the listed characters are not UTF-8 text: byte 0xED at position 1"},
      {"UTF-8", "caf\xE9", "the listed characters are not UTF-8 text: byte 0xE9 at position 4"},
      {"SHIFT_JIS", "\x81", "the listed characters are not SHIFT_JIS text: byte 0x81 at position 1"},
      {"SHIFT_JIS", "a\x85\x40", "the listed characters are not SHIFT_JIS text: byte 0x85 at position 2"},
  };
  for (const Case& c : cases) {
    for (const char* to : {"utf-8", "utf8", "cp932", "sjis", "latin1", "cp950"}) {
      SCOPED_TRACE(std::string(c.from) + " to " + to + ": " + Hex(c.chars));
      const Encoding from = LocaleEncoding(c.from);
      const Encoding input = *FindEncoding(to);
      for (const OrFault<std::string>& result : {ListedChars(c.chars, from, input),
                                                 ConvertChars(c.chars, from, input)}) {
        EXPECT_EQ(Message(result), c.error);
      }
    }
  }
}

// A listed character stands for each of its forms in the input's code
// page, whichever of them it was typed as; ConvertChars gives the one that
// Windows writes.
TEST(Converts, AListedCharacterIsEveryFormOfIt) {
  struct Case {
    const char* from;
    const char* to;
    std::string chars;
    std::string listed;
    std::string written;
  } cases[] = {
      {"UTF-8", "cp932", "增", "\xFA\x9D\xED\x81", "\xFA\x9D"},
      {"UTF-8", "cp932", "德髙﨑", "\xFA\xBA\xED\x9E\xFB\xFC\xEE\xE0\xFA\xB1\xED\x95",
       "\xFA\xBA\xFB\xFC\xFA\xB1"},
      {"UTF-8", "cp932", "∵", "\x81\xE6\x87\x9A\xFA\x5B", "\x81\xE6"},
      {"UTF-8", "cp932", "≒Ⅰⅰ", "\x81\xE0\x87\x90\x87\x54\xFA\x4A\xFA\x40\xEE\xEF",
       "\x81\xE0\x87\x54\xFA\x40"},
      {"UTF-8", "cp932", "￢", "\x81\xCA\xEE\xF9\xFA\x54", "\x81\xCA"},
      {"UTF-8", "cp932", "表a", "\x95\x5C" "a", "\x95\x5C" "a"},
      // Typed as the form Windows does not write, in a Shift_JIS locale.
      {"SHIFT_JIS", "cp932", "\xED\x81", "\xFA\x9D\xED\x81", "\xFA\x9D"},
      {"SHIFT_JIS", "utf-8", "\xED\x81", "增", "增"},
      {"UTF-8", "cp950", "═十", "\xF9\xF9\xA2\xA4\xA4\x51\xA2\xCC", "\xF9\xF9\xA4\x51"},
      // № in NEC's row 13 and in JIS X 0212; ¢ only read, from 8E E0.
      {"UTF-8", "euc-jp", "№", "\xAD\xE2\x8F\xA2\xF1", "\xAD\xE2"},
      {"UTF-8", "euc-jp", "表", "\xC9\xBD", "\xC9\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.to) + ": " + Hex(c.chars));
    const Encoding from = LocaleEncoding(c.from);
    const Encoding to = *FindEncoding(c.to);
    const OrFault<std::string> listed = ListedChars(c.chars, from, to);
    EXPECT_EQ(Message(listed), "");
    EXPECT_EQ(Hex(Bytes(listed)), Hex(c.listed));
    const OrFault<std::string> written = ConvertChars(c.chars, from, to);
    EXPECT_EQ(Message(written), "");
    EXPECT_EQ(Hex(Bytes(written)), Hex(c.written));
  }
}

// A list file is checked as CHARS are: bytes that are no text in the
// list's encoding are refused, with the place of the first of them; a list
// in the input's encoding is otherwise taken byte for byte, one in another
// encoding converted to every form of each character.
TEST(ListFiles, AreTextInTheirEncodingOrRefusedWithThePlace) {
  struct Case {
    const char* input;
    const char* listEncoding;  // nullptr: the input's
    std::string bytes;
    std::string listed;        // expected where `error` is empty
    std::string error;
  } cases[] = {
      // 、。 and a line break saved in UTF-8 for a CP932 text: E3 80 reads
      // as 縲 and 81 E3 as √ in CP932, but 82 0A is no character.
      {"cp932", nullptr, "\xE3\x80\x81\xE3\x80\x82\n", "",
       "the list file stop.txt is not cp932 text: byte 0x82 at position 6 (line 1); "
       "it is valid UTF-8: read it with --list-encoding=utf-8"},
      {"cp932", "utf-8", "\xE3\x80\x81\xE3\x80\x82\n", "\x81\x41\x81\x42\n", ""},
      {"cp932", nullptr, "\x83\x5C\x95\x5C\r\n", "\x83\x5C\x95\x5C\r\n", ""},
      // Taken as it is: the form the list holds and no other.
      {"cp932", nullptr, "\xED\x81", "\xED\x81", ""},
      {"cp932", "utf-8", "\xE5\xA2\x9E", "\xFA\x9D\xED\x81", ""},
      {"cp932", "cp932", "\xED\x81", "\xFA\x9D\xED\x81", ""},
      {"utf-8", "cp932", "\x95\x5C\x0D\x0A", "\xE8\xA1\xA8\r\n", ""},
      {"cp932", "utf-16le", std::string("\x01\x30\x0A\x00", 4), "\x81\x41\n", ""},
      {"utf-8", nullptr, "a\nb\ncaf\xE9\n", "",
       "the list file stop.txt is not utf-8 text: byte 0xE9 at position 8 (line 3)"},
      // A lead byte cut off at the end, with neither a pair nor UTF-8.
      {"cp932", nullptr, "ab\x82", "",
       "the list file stop.txt is not cp932 text: byte 0x82 at position 3 (line 1)"},
      {"cp932", "utf-8", "\xFF", "",
       "the list file stop.txt is not utf-8 text: byte 0xFF at position 1 (line 1)"},
      {"cp932", "utf-8", "\xED\x95\x9C", "",
       "the character \"\xED\x95\x9C\" (U+D55C) cannot be written in cp932"},
      // Every byte is a character of Latin-1, UTF-8 in it too.
      {"latin1", nullptr, "\xC3\xA9", "\xC3\xA9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + (c.listEncoding ? c.listEncoding : "-") + " " +
                 Hex(c.bytes));
    std::optional<Encoding> list;
    if (c.listEncoding) list = LocaleEncoding(c.listEncoding);
    const OrFault<std::string> r = ListFileChars(c.bytes, "stop.txt", list, *FindEncoding(c.input));
    EXPECT_EQ(Message(r), c.error);
    EXPECT_EQ(Hex(Bytes(r)), Hex(c.listed));
    if (!c.error.empty()) {
      EXPECT_EQ(std::get<Fault>(r).status, kExitUsage);
    }
  }
  const OrFault<std::string> stdinList =
      ListFileChars("\xFF", "-", std::nullopt, *FindEncoding("utf-8"));
  EXPECT_EQ(Message(stdinList),
            "the list file standard input is not utf-8 text: byte 0xFF at position 1 (line 1)");
}

// --- input that is not text in the encoding it is read in

// Where the first unit that is no character of the encoding starts,
// whether the text comes whole, in blocks cut anywhere, or in chunks cut on
// unit boundaries as -j cuts them.
TEST(TextWatch, FindsTheFirstUnitThatIsNoCharacterHoweverTheTextArrives) {
  constexpr std::size_t kNone = std::string_view::npos;
  struct Case {
    const char* encoding;
    std::string text;
    std::size_t first;
  } cases[] = {
      {"utf-8", "abc\r\n\xE3\x81\xBD", kNone},
      {"utf-8", "ab\x95\x5C" "cd", 2},
      {"utf-8", "\xE3\x81\x82\xE3\x81", 3},  // a character cut off at the end
      {"utf-8", "a\r\n\xC0\xAF", 3},         // an overlong form
      {"utf-8", "\xED\xA0\x80", 0},          // a surrogate
      {"utf-8", "\r\xF0\x9F\x8D\xA3\r", kNone},
      {"cp932", "\x95\x5C\x82\xA0\xB1\r\n", kNone},
      {"cp932", "ab\x82", 2},                // a lead byte cut off at the end
      {"cp932", "\x82\x0A", 0},
      {"cp932", "\x95\x5C\x85\x40", 2},      // a pair no character has
      {"cp932", "\x80\xA0\xFD\xFE\xFF\x1A\x7F", kNone},  // Windows' single bytes
      {"cp932", "a\r\x82\xA0\r\n", kNone},
      {"latin1", "\xFF\x80\x00", kNone},
      {"ascii", "a\x80", 1},
      {"cp936", "\xC4\xE3\x81\x30", 2},      // GB 18030's four-byte start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + Hex(c.text));
    const std::unique_ptr<TextCheck> check = TextCheck::Open(*FindEncoding(c.encoding));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->FirstInvalid(c.text), c.first);
    EXPECT_EQ(check->Clean(c.text), c.first == kNone);
    const std::string expected =
        c.first == kNone ? ""
                         : std::string("t.txt: not ") + c.encoding + " text: byte 0x" +
                               Hex(std::string_view(c.text).substr(c.first, 1)) +
                               " at position " + std::to_string(c.first + 1);
    TextWatch watch(*check);
    for (std::size_t block = 1; block <= c.text.size() + 1; ++block) {
      SCOPED_TRACE("blocks of " + std::to_string(block));
      for (std::size_t at = 0; at < c.text.size(); at += block) {
        watch.Feed(std::string_view(c.text).substr(at, block));
      }
      watch.Finish();
      const std::string fed = watch.Note("t.txt");
      EXPECT_EQ(fed.substr(0, expected.size()), expected);
      // In chunks of about `block` bytes that end on unit boundaries, each
      // looked at on its own, as the workers of -j do.
      const UnitCutter& cut = check->cutter();
      for (std::size_t at = 0; at < c.text.size();) {
        const std::string_view rest = std::string_view(c.text).substr(at);
        std::size_t end = rest.size() <= block + cut.maxUnitLength()
                              ? rest.size()
                              : cut.LastBoundary(rest, block);
        if (end == 0) end = cut(rest);
        const std::string_view chunk = rest.substr(0, end);
        TextWatch look(*check);
        look.Feed(chunk);
        look.Finish();
        watch.Add(chunk.size(), look.found() ? look.firstNoCharacter() : kNone,
                  watch.found() ? chunk : look.sample());
        at += end;
      }
      EXPECT_EQ(watch.Note("t.txt"), fed);
    }
  }
}

// The quick look over a whole stretch (for UTF-8 a check of each byte
// against the three before it, for the others the filter's kernels) says
// what the look at each unit says, on random texts of the bytes that tell
// the rules apart.
TEST(TextCheck, TheQuickLookAgreesWithTheLookAtEachUnit) {
  // Texts joined from pieces: characters at the edges of the ranges, the
  // same a step beyond them, pieces of characters and bytes alone.
  struct Case {
    const char* encoding;
    std::vector<std::string> pieces;
  } cases[] = {
      {"utf-8",
       {"a", "\r", "\n", "\x7F", "\xC2\x80", "\xDF\xBF", "\xC1\xBF", "\xC0\x80", "\xE0\xA0\x80",
        "\xE0\x9F\xBF", "\xEC\xBF\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", "\xEE\x80\x80",
        "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF", "\xF3\xBF\xBF\xBF",
        "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\x80", "\xBF",
        "\xE3\x81", "\xF0\x9F", "\xC3"}},
      {"cp932",
       {"a", "\r", "\n", "\x81\x40", "\x81\x7F", "\x82\xA0", "\x85\x40", "\x9F\xFC", "\xE0\x40",
        "\xEB\x40", "\xFC\x4B", "\xFC\xFC", "\x80", "\xA0", "\xDF", "\xFD", "\x81", "\xE0",
        "\x81\x0D"}},
      {"latin1", {"a", "\r", "\n", "\x80", "\xFF"}},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::unique_ptr<TextCheck> check = TextCheck::Open(*FindEncoding(c.encoding));
    int clean = 0;
    for (int k = 0; k < 20000; ++k) {
      std::string text;
      for (std::size_t n = random() % 6; n > 0; --n) text += c.pieces[random() % c.pieces.size()];
      const bool expected = check->FirstInvalid(text) == std::string_view::npos;
      clean += expected;
      ASSERT_EQ(check->Clean(text), expected) << Hex(text);
    }
    EXPECT_GT(clean, 100);  // both answers are asked for
  }
}

// The scan of whole blocks against the plain definition, unit by unit as
// the filter cuts them, each read by the encoding's table: on random texts
// of characters, ASCII runs long enough to be skipped at once and damage,
// and on one text with a byte that is no text put in at each offset and
// cut off at each length, so that every case falls on each place of the
// scan's blocks of 16, 32 and 64 bytes. Each way of scanning this
// processor runs is asked.
std::size_t FirstNoCharacterByEachUnit(std::string_view text, const CharTable& table,
                                       const UnitCutter& cut) {
  for (std::size_t p = 0; p < text.size();) {
    const std::size_t n = cut(text.substr(p));
    const std::string_view unit = text.substr(p, n);
    if (unit != "\r\n" && table.Read(unit).length != n) return p;
    p += n;
  }
  return std::string_view::npos;
}

TEST(TextScan, AgreesWithTheLookAtEachUnitWhereverTheBlocksFall) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::mt19937 random(11);
  for (const char* name : {"utf-8", "cp932", "euc-jp", "cp936", "cp949", "cp950", "latin1",
                           "ascii", "cp1252", "koi8-r"}) {
    const std::optional<Encoding> encoding = FindEncoding(name);
    if (!encoding) continue;  // not one the filter cuts
    SCOPED_TRACE(name);
    const std::unique_ptr<CharTable> table = CharTable::Open(*encoding);
    ASSERT_NE(table, nullptr);
    const UnitCutter cut(encoding->codePage);
    const TextScan scan(cut, [&](std::string_view unit) {
      return unit == "\r\n" || table->Read(unit).length == unit.size();
    });
    const std::unique_ptr<TextCheck> check = TextCheck::Open(*encoding);
    std::vector<TextScan::Way> ways = {TextScan::Way::Portable};
    if (TextScan::Quickest() == TextScan::Way::Avx2) ways.push_back(TextScan::Way::Avx2);
    // Characters of one to four bytes; and what is none: each byte above
    // 0x7F followed by the bytes at the edges of the ranges that rules tell
    // apart, cut after one to four bytes.
    std::vector<std::string> characters, damage;
    for (unsigned b = 0x80; b < 256; ++b) {
      for (unsigned t = 0; t < 256; t += 1 + random() % 3) {
        for (unsigned u : {0x80u, 0xA1u, 0xBFu}) {
          const std::string bytes = {static_cast<char>(b), static_cast<char>(t),
                                     static_cast<char>(u), static_cast<char>(0x80)};
          const std::size_t n = cut(bytes);
          if (table->Read(bytes.substr(0, n)).length == n) characters.push_back(bytes.substr(0, n));
        }
      }
      for (unsigned t : {0x00u, 0x40u, 0x7Fu, 0x80u, 0x8Fu, 0x90u, 0x9Fu, 0xA0u, 0xBFu, 0xC0u,
                         0xFDu, 0xFFu}) {
        const std::string bytes = {static_cast<char>(b), static_cast<char>(t),
                                   static_cast<char>(0x80), static_cast<char>(0x80)};
        for (std::size_t n = 1; n <= 4; ++n) damage.push_back(bytes.substr(0, n));
      }
    }
    if (characters.empty()) characters.push_back("a");  // ASCII has none above 0x7F
    const auto ascii = [&](std::size_t n) {
      std::string run;
      for (; n > 0; --n) run += "ab\r\n \x7F\t"[random() % 7];
      return run;
    };
    const auto expectSame = [&](const std::string& text) {
      const std::size_t first = FirstNoCharacterByEachUnit(text, *table, cut);
      ASSERT_EQ(scan.FirstInvalid(text), first) << Hex(text);
      ASSERT_EQ(check->FirstInvalid(text), first) << Hex(text);
      ASSERT_EQ(check->Clean(text), first == kNone) << Hex(text);
      for (TextScan::Way way : ways) {
        ASSERT_EQ(scan.Clean(text, way), first == kNone)
            << Hex(text) << " way " << static_cast<int>(way);
      }
    };
    int clean = 0;
    for (int k = 0; k < 3000; ++k) {
      std::string text;
      for (std::size_t n = random() % 40; n > 0; --n) {
        const unsigned r = random() % 100;
        if (r < 15) {
          text += ascii(1 + random() % 80);
        } else if (r < 96) {
          text += characters[random() % characters.size()];
        } else {
          text += damage[random() % damage.size()];
        }
      }
      clean += FirstNoCharacterByEachUnit(text, *table, cut) == kNone;
      expectSame(text);
    }
    EXPECT_GT(clean, 300);  // both answers are asked for
    std::string text = ascii(40);
    while (text.size() < 200) text += characters[random() % characters.size()];
    for (std::size_t at = 0; at <= text.size(); ++at) {
      SCOPED_TRACE(at);
      expectSame(text.substr(0, at));
      for (const char* bad : {"\x80", "\xFF", "\xC0"}) {
        expectSame(text.substr(0, at) + bad + text.substr(at));
      }
      expectSame(text.substr(0, at) + damage[at % damage.size()]);
    }
    for (std::size_t k = 0; k < damage.size(); ++k) {
      const std::size_t at = k % 97;
      expectSame(text.substr(0, at) + damage[k] + text.substr(at));
    }
  }
}

// A text that is not what it is read as is named, with the encoding whose
// text its bytes are: the sample of Japanese below, written as each of
// the three encodings writes it and read as each of the others.
TEST(TextWatch, SaysWhichEncodingTheBytesReadAs) {
  // ぽろねは、日本語のテキストを選り分けます。カタカナ、漢字、ひらがな。
  const std::string japanese =
      "\xE3\x81\xBD\xE3\x82\x8D\xE3\x81\xAD\xE3\x81\xAF\xE3\x80\x81\xE6\x97\xA5"
      "\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
      "\xE3\x83\x88\xE3\x82\x92\xE9\x81\xB8\xE3\x82\x8A\xE5\x88\x86\xE3\x81\x91"
      "\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB"
      "\xE3\x83\x8A\xE3\x80\x81\xE6\xBC\xA2\xE5\xAD\x97\xE3\x80\x81\xE3\x81\xB2"
      "\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA\xE3\x80\x82\r\n";
  const Encoding utf8 = LocaleEncoding("UTF-8");
  const auto in = [&](const char* name) {
    return Bytes(ConvertChars(japanese, utf8, LocaleEncoding(name)));
  };
  struct Case {
    std::string text;
    const char* readAs;
    std::string looksLike;
  } cases[] = {
      {"abc " + in("cp932"), "utf-8", "cp932"},
      {"abc " + in("euc-jp"), "utf-8", "euc-jp"},
      {in("euc-jp"), "cp932", "euc-jp"},
      {in("cp932"), "cp1252", "cp932"},  // but every byte is text in CP1252
      {japanese, "cp932", "utf-8"},
      {"a\xFF\xFF\xFF\xFF", "utf-8", ""},
      // ICU reads 0x95, 0x83, 0x94 and 0x81 alone as EUC-JP's C1 controls.
      {"abc \x95\x5C\x83\x5C\x94\x5C\x81\x41\r\n", "utf-8", "cp932"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.readAs) + " " + Hex(c.text));
    EXPECT_EQ(LooksLike(std::string_view(c.text).substr(c.text.find_first_not_of("abc ")),
                        *FindEncoding(c.readAs)),
              c.looksLike);
    const std::unique_ptr<TextCheck> check = TextCheck::Open(*FindEncoding(c.readAs));
    TextWatch watch(*check);
    watch.Feed(c.text);
    watch.Finish();
    const std::string note = watch.Note("-");
    if (std::string_view(c.readAs) == "cp1252") {
      EXPECT_EQ(note, "");
      continue;
    }
    EXPECT_TRUE(note.starts_with(std::string("standard input: not ") + c.readAs + " text: byte 0x"))
        << note;
    if (c.looksLike.empty()) {
      EXPECT_EQ(note.find("; it reads as"), std::string::npos) << note;
    } else {
      EXPECT_TRUE(note.ends_with("; it reads as " + c.looksLike + " (-E " + c.looksLike + ")"))
          << note;
    }
  }
}

}  // namespace
}  // namespace porone::cli
