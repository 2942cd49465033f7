// Code pages: the lead bytes of each double-byte code page, and the code
// page of a character set name as locales spell it.
#include "porone/codepage.h"

#include <gtest/gtest.h>

#include <bitset>
#include <utility>
#include <vector>

namespace porone {
namespace {

// Lists the set's bytes in ascending order, so that a failed comparison prints the differing
// values themselves.
std::vector<unsigned> Members(const std::bitset<256>& set) {
  std::vector<unsigned> out;
  // The counter is wider than a byte: an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (unsigned b = 0; b < 256; ++b)
    if (set.test(b)) out.push_back(b);
  return out;
}

TEST(LeadByteSet, DoubleByteCodePages) {
  struct Row {
    CodePage cp;
    // Both ends are inclusive. Ranges must ascend without overlap, because they are expanded in
    // this order and compared with the ascending list from Members.
    std::vector<std::pair<unsigned, unsigned>> ranges;
  };
  const Row rows[] = {
      {932, {{0x81, 0x9F}, {0xE0, 0xFC}}},
      {936, {{0x81, 0xFE}}},
      {949, {{0x81, 0xFE}}},
      {950, {{0x81, 0xFE}}},
      {1361, {{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cp);
    std::vector<unsigned> expected;
    // For 932 this gives 31 values from 0x81 to 0x9F, then 29 from 0xE0 to 0xFC, 60 in all.
    for (auto [a, b] : r.ranges)
      for (unsigned i = a; i <= b; ++i) expected.push_back(i);
    EXPECT_EQ(Members(LeadByteSet(r.cp)), expected);
    EXPECT_TRUE(IsDoubleByteCodePage(r.cp));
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

TEST(CodePageFromCharset, NamesAsLocalesSpellThem) {
  // Case and hyphens may vary. ISO-8859 parts map to 28590 plus the part number, so 15 gives
  // 28605; an empty name, an unknown one or a non-numeric part falls back to 28591.
  const std::pair<const char*, CodePage> rows[] = {
      {"UTF-8", 65001},      {"utf8", 65001},        {"SHIFT_JIS", 932},
      {"Shift-JIS", 932},    {"CP932", 932},         {"WINDOWS-31J", 932},
      {"sjis", 932},         {"GBK", 936},           {"GB2312", 936},
      {"CP936", 936},        {"EUC-KR", 949},        {"CP949", 949},
      {"BIG5", 950},         {"CP950", 950},         {"JOHAB", 1361},
      {"ANSI_X3.4-1968", 20127}, {"ISO-8859-1", 28591}, {"ISO-8859-15", 28605},
      {"CP1252", 1252},      {"windows-1251", 1251}, {"KOI8-R", 20866},
      {"", 28591},           {"NO-SUCH-SET", 28591}, {"ISO-8859-X", 28591},
  };
  for (auto [name, cp] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CodePageFromCharset(name), cp);
  }
}

}  // namespace
}  // namespace porone
