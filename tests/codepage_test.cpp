// Code pages: the lead bytes of each double-byte code page, and the code
// page of a character set name as locales spell it.
#include "porone/codepage.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <bitset>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace porone {
namespace {

struct IcuClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// What ICU's table of a code page reads at the front of `bytes`: how many
// bytes make its first character, 0 where they make none.
class IcuTable {
 public:
  explicit IcuTable(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    converter_.reset(ucnv_open(name, &status));
    if (U_FAILURE(status)) converter_.reset();
    if (converter_) {
      ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                          nullptr, &status);
    }
  }
  bool ok() const { return converter_ != nullptr; }
  // -1 where the bytes begin a character that goes on past them.
  int CharacterLength(std::string_view bytes) const {
    ucnv_resetToUnicode(converter_.get());
    const char* p = bytes.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_getNextUChar(converter_.get(), &p, bytes.data() + bytes.size(), &status);
    if (status == U_TRUNCATED_CHAR_FOUND) return -1;
    return U_FAILURE(status) ? 0 : static_cast<int>(p - bytes.data());
  }

 private:
  std::unique_ptr<UConverter, IcuClose> converter_;
};

// The lead bytes of each code page of more than one byte a character, as
// what its table holds shows them: a byte that starts a character of two
// or three bytes in ICU's table is a lead byte; a lead byte is never a
// character by itself; and each run of lead bytes holds such a start, so
// that no range is made up (a range may hold rows the table leaves empty,
// as CP932's 0x85, 0x86, 0xEB and 0xEC, where Windows counts lead bytes).
TEST(LeadByteSet, IsWhatTheCodePagesTableHolds) {
  const std::pair<CodePage, const char*> tables[] = {
      {kCodePageShiftJis, "windows-31j"},    {kCodePageGbk, "windows-936-2000"},
      {kCodePageUhc, "windows-949-2000"},    {kCodePageBig5, "windows-950-2000"},
      {kCodePageEucJp, "EUC-JP"},
  };
  for (const auto& [cp, name] : tables) {
    SCOPED_TRACE(name);
    const IcuTable table(name);
    ASSERT_TRUE(table.ok());
    const std::bitset<256> leads = LeadByteSet(cp);
    std::bitset<256> starts;  // of a character of two or three bytes
    for (unsigned b = 0; b < 256; ++b) {
      char bytes[3] = {static_cast<char>(b), 0, 0};
      if (leads[b]) {
        EXPECT_LE(table.CharacterLength({bytes, 1}), 0) << std::hex << b << " is a character alone";
      }
      for (unsigned t = 0; t < 256 && !starts[b]; ++t) {
        bytes[1] = static_cast<char>(t);
        const int pair = table.CharacterLength({bytes, 2});
        starts[b] = pair == 2;
        for (unsigned u = 0; pair == -1 && u < 256 && !starts[b]; ++u) {
          bytes[2] = static_cast<char>(u);
          starts[b] = table.CharacterLength({bytes, 3}) == 3;
        }
      }
      EXPECT_TRUE(!starts[b] || leads[b]) << std::hex << b << " starts a character";
    }
    for (unsigned b = 0; b < 256;) {
      if (!leads[b]) {
        ++b;
        continue;
      }
      bool held = false;
      const unsigned first = b;
      for (; b < 256 && leads[b]; ++b) held = held || starts[b];
      EXPECT_TRUE(held) << "lead bytes " << std::hex << first << " to " << b - 1;
    }
    EXPECT_TRUE(leads.any());
  }
}

TEST(LeadByteSet, EmptyForUtf8AndSingleByte) {
  // UTF-8 has multi-byte characters too, yet its set must be empty.
  for (CodePage cp : {65001u, 1252u, 28591u, 20127u, 437u}) {
    SCOPED_TRACE(cp);
    EXPECT_TRUE(LeadByteSet(cp).none());
    EXPECT_FALSE(IsDoubleByteCodePage(cp));
  }
}

TEST(KindOfCodePage, TellsHowTheFilterCuts) {
  const std::pair<CodePage, CodePageKind> rows[] = {
      {932, CodePageKind::DoubleByte}, {936, CodePageKind::DoubleByte},
      {1361, CodePageKind::DoubleByte}, {1252, CodePageKind::SingleByte},
      {28591, CodePageKind::SingleByte}, {65001, CodePageKind::Utf8},
      {20932, CodePageKind::EucJp},
  };
  for (const auto& [cp, kind] : rows) {
    SCOPED_TRACE(cp);
    EXPECT_EQ(KindOfCodePage(cp), kind);
    EXPECT_EQ(IsDoubleByteCodePage(cp), kind == CodePageKind::DoubleByte);
  }
}

TEST(CodePageFromCharset, NamesAsLocalesSpellThem) {
  const std::pair<const char*, CodePage> rows[] = {
      {"UTF-8", 65001},      {"utf8", 65001},        {"SHIFT_JIS", 932},
      {"Shift-JIS", 932},    {"CP932", 932},         {"WINDOWS-31J", 932},
      {"sjis", 932},         {"GBK", 936},           {"GB2312", 936},
      {"CP936", 936},        {"EUC-KR", 949},        {"CP949", 949},
      {"BIG5", 950},         {"CP950", 950},         {"JOHAB", 1361},
      {"ANSI_X3.4-1968", 20127}, {"ISO-8859-1", 28591}, {"ISO-8859-15", 28605},
      {"CP1252", 1252},      {"windows-1251", 1251}, {"KOI8-R", 20866},
      {"EUC-JP", 20932},     {"eucJP", 20932},       {"ujis", 20932},
      {"", 28591},           {"NO-SUCH-SET", 28591}, {"ISO-8859-X", 28591},
  };
  for (auto [name, cp] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CodePageFromCharset(name), cp);
  }
}

}  // namespace
}  // namespace porone
