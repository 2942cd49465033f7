// The filter's public interface: FilterText and Filter on listed cases in
// each way of cutting text, the window's default texts, the unit cutting
// against the plain scan's own rules on every lead and second byte, random
// texts against the plain scan, and StreamFilter cut at every place.
#include "porone/filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "porone/char_classes.h"
#include "support/default_texts.h"
#include "support/filter_checks.h"
#include "support/tricky_texts.h"

namespace porone {
namespace {

using testing::Hex;

struct Case {
  const char* what;
  CodePage codePage;
  std::string source;
  std::string condition;
  std::string included;
  std::string excluded;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class FilterCases : public ::testing::TestWithParam<Case> {};

TEST_P(FilterCases, IncludeAndExcludeGiveTheListedResults) {
  const Case& c = GetParam();
  EXPECT_EQ(Hex(FilterText(c.source, c.condition, FilterMode::Include,
                           c.codePage)),
            Hex(c.included));
  EXPECT_EQ(Hex(FilterText(c.source, c.condition, FilterMode::Exclude,
                           c.codePage)),
            Hex(c.excluded));
}

TEST_P(FilterCases, AgreeWithThePlainScan) {
  const Case& c = GetParam();
  for (FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
    const std::string difference = testing::DifferenceFromPlainScan(
        {.codePage = c.codePage, .mode = mode, .block = 1,
         .condition = c.condition, .source = c.source});
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

// Shift_JIS text, the lead bytes of code page 932.
INSTANTIATE_TEST_SUITE_P(
    ShiftJis, FilterCases,
    ::testing::Values(
        Case{"empty source", 932, "", "abc", "", ""},
        Case{"empty condition: nothing kept, nothing removed", 932,
             "ab\r\ncd", "", "", "ab\r\ncd"},
        Case{"source order, not condition order", 932, "abcabc", "ca",
             "acac", "bb"},
        Case{"repeated condition characters", 932, "abcab", "aab", "abab",
             "c"},
        Case{"case counts", 932, "aA", "a", "a", "A"},
        Case{"ascii A is not full-width A", 932, "A\x82\x60", "A", "A",
             "\x82\x60"},
        Case{"half-width te is not full-width te", 932, "\xC3\x83\x65",
             "\xC3", "\xC3", "\x83\x65"},
        Case{"trail byte never matched alone", 932, "\x83\x41", "A", "",
             "\x83\x41"},
        Case{"double-byte condition matches only itself", 932,
             "A\x83\x41" "A", "\x83\x41", "\x83\x41", "AA"},
        Case{"include joins lines", 932, "ab\r\ncd", "bc", "bc", "a\r\nd"},
        Case{"exclude keeps lines and empty lines", 932, "a\r\n\r\nb", "x",
             "", "a\r\n\r\nb"},
        Case{"lone CR is a unit alone", 932, "a\rb", "b", "b", "a\r"},
        Case{"lone CR leaves the character after it whole", 932,
             "\r\x82\xB1\r", "\xB1", "", "\r\x82\xB1\r"},
        Case{"LF alone is an ordinary unit", 932, "a\nb", "ab", "ab", "\n"},
        Case{"CR at the end of the source", 932, "ab\r", "a", "a", "b\r"},
        Case{"CR at the end of both", 932, "ab\r", "a\r", "a\r", "b"},
        Case{"lead byte at the end", 932, "a\x82", "a", "a", "\x82"},
        Case{"lead byte at the end of both", 932, "a\x82", "a\x82",
             "a\x82", ""},
        Case{"lead byte pairs with the next condition byte", 932, "a\x82",
             "\x82" "a", "", "a\x82"},
        Case{"condition lists the line break", 932, "ab\r\ncd", "b\r\n",
             "b\r\n", "acd"},
        Case{"space is a character", 932, "a b", " ", " ", "ab"},
        Case{"lead byte takes CR, LF stands alone", 932, "\x82\r\n", "\n",
             "\n", "\x82\r"},
        Case{"0x5C trail bytes stay whole", 932, "\x95\x5c\\\x83\x5c",
             "\\", "\\", "\x95\x5c\x83\x5c"}));

// A single-byte code page: CR is the only byte that starts a pair.
INSTANTIATE_TEST_SUITE_P(
    SingleByte, FilterCases,
    ::testing::Values(
        Case{"lead values are single units", 1252, "\x83\x41", "A", "A",
             "\x83"},
        Case{"CR LF is still one unit", 1252, "a\r\nb", "\r", "", "a\r\nb"},
        Case{"latin-1 letters", 28591, "caf\xE9", "\xE9", "\xE9", "caf"}));

// The same cases in UTF-8: a well-formed sequence is one unit.
INSTANTIATE_TEST_SUITE_P(
    Utf8, FilterCases,
    ::testing::Values(
        Case{"katakana a is one unit", 65001, "A\xE3\x82\xA2" "A",
             "\xE3\x82\xA2", "\xE3\x82\xA2", "AA"},
        Case{"no byte of a sequence matches alone", 65001,
             "\xE3\x82\xA2\xE3\x82\xA4", "\x82", "",
             "\xE3\x82\xA2\xE3\x82\xA4"},
        Case{"sequences sharing bytes differ", 65001,
             "\xE3\x82\xA2\xE3\x82\xA4", "\xE3\x82\xA4", "\xE3\x82\xA4",
             "\xE3\x82\xA2"},
        Case{"half-width and full-width differ", 65001,
             "\xEF\xBE\x83\xE3\x83\x86", "\xEF\xBE\x83", "\xEF\xBE\x83",
             "\xE3\x83\x86"},
        Case{"include joins lines", 65001, "ab\r\ncd", "bc", "bc", "a\r\nd"},
        Case{"CR before a character stands alone", 65001,
             "a\r\xE3\x82\xA2", "\xE3\x82\xA2", "\xE3\x82\xA2", "a\r"},
        Case{"CR at the end", 65001, "ab\r", "a\r", "a\r", "b"},
        Case{"emoji is one unit", 65001, "x\xF0\x9F\x98\x80y",
             "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "xy"},
        Case{"stray bytes are units of their own", 65001, "\x80\xFF" "a",
             "\xFF", "\xFF", "\x80" "a"},
        Case{"a cut sequence falls apart into bytes", 65001, "\xE3\x82" "a",
             "\x82", "\x82", "\xE3" "a"},
        Case{"overlong slash is not a slash", 65001, "/\xC0\xAF", "/", "/",
             "\xC0\xAF"},
        Case{"surrogate bytes are three units", 65001, "\xED\xA0\x80",
             "\xA0", "\xA0", "\xED\x80"}));

// The window's default texts, filtered by hand. Include keeps, in source
// order, what the condition lists: ﾅ ﾆ ﾇ ﾈ ﾉ ( ﾟ ∀ ﾞ ) ﾗ ｵ ｳ ! ｨ and the
// space (the source has none). The full-width "）" (81 6A in code page 932,
// its trail byte an ASCII "j"), "（", "！" and the ideographic space are
// other characters, and the line break is not listed; exclude keeps them.
TEST(FilterText, DefaultWindowTexts) {
  namespace window = testing::window_default;
  struct Row {
    CodePage cp;
    const std::string& source;
    const std::string& condition;
    std::string included;  // ﾇﾇﾈﾈﾇﾇﾈﾉｳｳﾇﾇﾈﾈﾇﾇﾈﾉ(ﾟ∀ﾟ)ﾗｳﾆﾞｨ!!
    std::string excluded;  // ｼﾝｱｲﾌﾙｯｸﾚｽﾙｰwiiﾏｲｱﾎｰﾏｲﾔﾌｰｱｱｱｰｱﾝｷﾓｱﾝｷﾓ
                           // ｱｱﾊｯﾊｰﾝ'A`）<>（'A`ララ無人君　ｲｲ！ｬ　ｷｰ CR LF
  };
  const Row rows[] = {
      {932, window::kSourceSjis, window::kConditionSjis,
       "\xC7\xC7\xC8\xC8\xC7\xC7\xC8\xC9\xB3\xB3\xC7\xC7\xC8\xC8\xC7\xC7\xC8"
       "\xC9(\xDF\x81\xCD\xDF)\xD7\xB3\xC6\xDE\xA8!!",
       "\xBC\xDD\xB1\xB2\xCC\xD9\xAF\xB8\xDA\xBD\xD9\xB0wii\xCF\xB2\xB1\xCE\xB0"
       "\xCF\xB2\xD4\xCC\xB0\xB1\xB1\xB1\xB0\xB1\xDD\xB7\xD3\xB1\xDD\xB7\xD3"
       "\xB1\xB1\xCA\xAF\xCA\xB0\xDD'A`\x81\x6A<>\x81\x69'A`\x83\x89\x83\x89"
       "\x96\xB3\x90\x6C\x8C\x4E\x81\x40\xB2\xB2\x81\x49\xAC\x81\x40\xB7\xB0"
       "\r\n"},
      {65001, window::kSourceUtf8, window::kConditionUtf8,
       "\xEF\xBE\x87\xEF\xBE\x87\xEF\xBE\x88\xEF\xBE\x88\xEF\xBE\x87"
       "\xEF\xBE\x87\xEF\xBE\x88\xEF\xBE\x89\xEF\xBD\xB3\xEF\xBD\xB3"
       "\xEF\xBE\x87\xEF\xBE\x87\xEF\xBE\x88\xEF\xBE\x88\xEF\xBE\x87"
       "\xEF\xBE\x87\xEF\xBE\x88\xEF\xBE\x89(\xEF\xBE\x9F\xE2\x88\x80"
       "\xEF\xBE\x9F)\xEF\xBE\x97\xEF\xBD\xB3\xEF\xBE\x86\xEF\xBE\x9E"
       "\xEF\xBD\xA8!!",
       "\xEF\xBD\xBC\xEF\xBE\x9D\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBE\x8C"
       "\xEF\xBE\x99\xEF\xBD\xAF\xEF\xBD\xB8\xEF\xBE\x9A\xEF\xBD\xBD"
       "\xEF\xBE\x99\xEF\xBD\xB0wii\xEF\xBE\x8F\xEF\xBD\xB2\xEF\xBD\xB1"
       "\xEF\xBE\x8E\xEF\xBD\xB0\xEF\xBE\x8F\xEF\xBD\xB2\xEF\xBE\x94"
       "\xEF\xBE\x8C\xEF\xBD\xB0\xEF\xBD\xB1\xEF\xBD\xB1\xEF\xBD\xB1"
       "\xEF\xBD\xB0\xEF\xBD\xB1\xEF\xBE\x9D\xEF\xBD\xB7\xEF\xBE\x93"
       "\xEF\xBD\xB1\xEF\xBE\x9D\xEF\xBD\xB7\xEF\xBE\x93\xEF\xBD\xB1"
       "\xEF\xBD\xB1\xEF\xBE\x8A\xEF\xBD\xAF\xEF\xBE\x8A\xEF\xBD\xB0"
       "\xEF\xBE\x9D'A`\xEF\xBC\x89<>\xEF\xBC\x88'A`\xE3\x83\xA9\xE3\x83\xA9"
       "\xE7\x84\xA1\xE4\xBA\xBA\xE5\x90\x9B\xE3\x80\x80\xEF\xBD\xB2"
       "\xEF\xBD\xB2\xEF\xBC\x81\xEF\xBD\xAC\xE3\x80\x80\xEF\xBD\xB7"
       "\xEF\xBD\xB0\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cp);
    EXPECT_EQ(Hex(FilterText(r.source, r.condition, FilterMode::Include, r.cp)),
              Hex(r.included));
    EXPECT_EQ(Hex(FilterText(r.source, r.condition, FilterMode::Exclude, r.cp)),
              Hex(r.excluded));
  }
}

TEST(Filter, CompiledConditionServesManyTexts) {
  const Filter keepVowels("aeiou", FilterMode::Include, 932);
  EXPECT_EQ(keepVowels("banana"), "aaa");
  EXPECT_EQ(keepVowels("kiwi"), "ii");
  std::string out = "x";
  keepVowels.Append("plum", out);
  EXPECT_EQ(out, "xu");
}

TEST(UnitLength, CutsAsTheFilterDoes) {
  struct Row {
    const char* text;
    CodePage cp;
    std::size_t length;
  };
  const Row rows[] = {
      {"a", 932, 1},           {"\x82\xA0", 932, 2},   {"\x82", 932, 1},
      {"\r\n", 932, 2},        {"\r", 932, 1},         {"\xA1\xA1", 932, 1},
      {"\x83\x41", 1252, 1},   {"\r\n", 1252, 2},      {"\x84\x41", 1361, 2},
      {"\xD4\x41", 1361, 1},   {"\xFE\x40", 936, 2},   {"\xE3\x82\xA2", 65001, 3},
      {"\r\xE3\x82\xA2", 65001, 1}, {"\r\xF0\x9F\x98\x80", 65001, 1},
      {"\r\n", 65001, 2},    {"\r\r\n", 65001, 1},  {"\r\x82\xA0", 932, 1},
      {"\r\r", 1252, 1},     {"\x82\r\n", 932, 2},
      {"\xF4\x90\x80\x80", 65001, 1}, {"\xC2\x80", 65001, 2},
      // EUC-JP: JIS X 0208 pairs, SS2 and one byte, SS3 and two; a start
      // whose bytes do not follow is a byte alone.
      {"\xA4\xA2", 20932, 2},   {"\xFE\xFE", 20932, 2},  {"\xA4", 20932, 1},
      {"\xA4" "A", 20932, 1},    {"\xA4\xFF", 20932, 1},  {"\xA4\xA0", 20932, 1},
      {"\x8E\xB1", 20932, 2},   {"\x8E" "A", 20932, 1},   {"\x8E", 20932, 1},
      {"\x8F\xB0\xA1", 20932, 3}, {"\x8F\xB0" "A", 20932, 1}, {"\x8F\xB0", 20932, 1},
      {"\x8F\xA1\xFF", 20932, 1}, {"\xA0\xA1", 20932, 1},   {"\xFF\xA1", 20932, 1},
      {"\x80\xA1", 20932, 1},   {"\r\n", 20932, 2},       {"\r\xA4\xA2", 20932, 1},
      {"\xA4\r\n", 20932, 1},  {"\x8E\x8E\xB1", 20932, 1}, {"\x5C", 20932, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Hex(r.text) + " in " + std::to_string(r.cp));
    EXPECT_EQ(UnitLength(r.text, r.cp), r.length);
  }
}

// Every first and second byte, with later bytes at the edges of 80..BF and
// a CR in front, cut by the library and by the plain scan's own rules.
// Every unit boundary of `text`, by the one-thread cutter.
std::vector<bool> Boundaries(std::string_view text, CodePage codePage) {
  const UnitCutter cut(codePage);
  std::vector<bool> at(text.size() + 1, false);
  for (std::size_t p = 0; p < text.size(); p += cut(text.substr(p))) at[p] = true;
  at[text.size()] = true;
  return at;
}

TEST(UnitCutter, FindsTheLastBoundaryTheOneThreadCutterHasAtOrBeforeEveryOffset) {
  for (const testing::TrickyText& t : testing::HardToCutTexts()) {
    SCOPED_TRACE(t.name);
    const UnitCutter cutter(t.codePage);
    const std::vector<bool> boundary = Boundaries(t.bytes, t.codePage);
    std::size_t last = 0;
    for (std::size_t at = 0; at <= t.bytes.size(); ++at) {
      if (boundary[at]) last = at;
      // With the whole text, and with only the bytes that decide the
      // units before `at`, as the reader has them.
      const std::size_t decided =
          std::min(t.bytes.size(), at + cutter.maxUnitLength() - 1);
      ASSERT_EQ(cutter.LastBoundary(t.bytes, at), last) << "at " << at;
      ASSERT_EQ(cutter.LastBoundary(std::string_view(t.bytes).substr(0, decided), at), last)
          << "at " << at << " with " << decided << " bytes";
    }
  }
}

// A few bytes from anywhere in a text, as the reading thread reads them
// before a chunk's end: the boundary found is the last one, or none is
// claimed.
TEST(UnitCutter, FindsTheLastBoundaryFromBytesThatMayStartInsideAUnit) {
  for (const testing::TrickyText& t : testing::HardToCutTexts()) {
    SCOPED_TRACE(t.name);
    const UnitCutter cutter(t.codePage);
    const std::vector<bool> boundary = Boundaries(t.bytes, t.codePage);
    std::size_t found = 0;
    for (std::size_t from = 0; from < t.bytes.size(); ++from) {
      std::size_t last = 0;
      for (std::size_t at = 0; at <= from; ++at) {
        if (boundary[at]) last = at;
      }
      for (std::size_t at = from; at <= t.bytes.size() && at < from + 40; ++at) {
        if (boundary[at]) last = at;
        const std::size_t decided =
            std::min(t.bytes.size(), at + cutter.maxUnitLength() - 1);
        const std::string_view window =
            std::string_view(t.bytes).substr(from, decided - from);
        const std::size_t sure = cutter.LastSureBoundary(window, at - from);
        if (sure == std::string_view::npos) continue;
        ++found;
        ASSERT_EQ(from + sure, last) << "from " << from << " at " << at;
      }
    }
    EXPECT_GT(found, 0u);
  }
}

TEST(UnitCutter, CutsALongStretchWithoutBoundaryPointsWhereItsUnitsEnd) {
  // 1 MB of lead bytes: pairs from the start, so even offsets only.
  const std::string leads(1 << 20, '\x81');
  const UnitCutter sjis(932);
  EXPECT_EQ(sjis.LastBoundary(leads, 600001), 600000u);
  EXPECT_EQ(sjis.LastBoundary(leads, 600000), 600000u);
  // A CR run is units of one byte each, after a lead byte that takes the
  // first CR along too; the LF after the run joins its last CR.
  const std::string crs = "\x81" + std::string(1 << 20, '\r') + "\n";
  for (const CodePage cp : {932u, 65001u}) {
    SCOPED_TRACE(cp);
    const UnitCutter cut(cp);
    EXPECT_EQ(cut.LastBoundary(crs, 600001), 600001u);
    EXPECT_EQ(cut.LastBoundary(crs, 600002), 600002u);
    EXPECT_EQ(cut.LastBoundary(crs, crs.size() - 1), crs.size() - 2);
  }
}

// Each unit its own number, the same wherever it stands: every unit of one
// and two bytes of a double-byte code page, and in UTF-8 every character
// and CR LF.
TEST(UnitCutter, NumbersEachUnitApart) {
  const UnitCutter sjis(932);
  std::vector<bool> taken(sjis.unitNumbers(), false);
  std::size_t units = 0;
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 257; ++second) {
      const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
      const std::string_view unit(pair, second == 256 ? 1 : 2);
      if (sjis(unit) != unit.size()) continue;
      const std::size_t n = sjis.NumberOf(unit);
      ASSERT_LT(n, taken.size());
      ASSERT_FALSE(taken[n]) << testing::Hex(unit);
      taken[n] = true;
      ++units;
    }
  }
  // 60 lead bytes start pairs: the other bytes alone (CR among them), the
  // pairs, the 60 alone at the end of a text, and CR LF.
  EXPECT_EQ(units, (256u - 60u) + 60u * 256u + 60u + 1u);
  const UnitCutter utf8(kCodePageUtf8);
  std::vector<bool> seen(utf8.unitNumbers(), false);
  std::vector<std::string> units8 = {"\r\n"};
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    units8.emplace_back();
    AppendUtf8(c, units8.back());
  }
  for (const std::string& unit : units8) {
    ASSERT_EQ(utf8(unit), unit.size());
    const std::size_t n = utf8.NumberOf(unit);
    ASSERT_LT(n, seen.size());
    ASSERT_FALSE(seen[n]) << testing::Hex(unit);
    seen[n] = true;
  }
  // Bytes that are no character are units of one byte, numbered by it.
  EXPECT_EQ(utf8.NumberOf("\xFF"), 0xFFu);
  // EUC-JP: every unit of one, two and three bytes, each its own number.
  const UnitCutter euc(kCodePageEucJp);
  std::vector<std::string> eucUnitOf(euc.unitNumbers());
  std::size_t eucUnits = 0;
  for (unsigned b0 = 0; b0 < 256; ++b0) {
    for (unsigned b1 = 0; b1 < 256; ++b1) {
      for (unsigned b2 = 0; b2 < 256; b2 += b0 == 0x8F ? 1 : 256) {
        const char bytes[3] = {static_cast<char>(b0), static_cast<char>(b1),
                               static_cast<char>(b2)};
        const std::string_view unit(bytes, euc({bytes, 3}));
        const std::size_t n = euc.NumberOf(unit);
        ASSERT_LT(n, eucUnitOf.size());
        if (eucUnitOf[n].empty()) {
          eucUnitOf[n] = unit;
          ++eucUnits;
        }
        ASSERT_EQ(Hex(eucUnitOf[n]), Hex(std::string(unit))) << "the same number";
      }
    }
  }
  // The bytes alone, the 94 pairs after each of 0x8E and 0xA1..0xFE, 94
  // by 94 after 0x8F, and CR LF.
  EXPECT_EQ(eucUnits, 256u + 95u * 94u + 94u * 94u + 1u);
  EXPECT_EQ(utf8.kind(), CodePageKind::Utf8);
  EXPECT_EQ(sjis.kind(), CodePageKind::DoubleByte);
  EXPECT_EQ(UnitCutter(1252).kind(), CodePageKind::SingleByte);
}

TEST(UnitCutter, AgreesWithThePlainScanOnEveryLeadAndSecondByte) {
  const unsigned char later[] = {0x41, 0x80, 0xBF, 0xC0};
  for (CodePage cp : {932u, 936u, 1361u, 1252u, 20932u, 65001u}) {
    SCOPED_TRACE(cp);
    const UnitCutter cut(cp);
    const testing::ScanRules rules = testing::RulesFor(cp);
    int differences = 0;
    for (unsigned b0 = 0; b0 < 256 && differences < 5; ++b0) {
      for (unsigned b1 = 0; b1 < 256; ++b1) {
        for (unsigned char b2 : later) {
          for (unsigned char b3 : later) {
            const char bytes[5] = {'\r', static_cast<char>(b0),
                                   static_cast<char>(b1), static_cast<char>(b2),
                                   static_cast<char>(b3)};
            const std::string_view window(bytes, 5);
            for (std::string_view text :
                 {window.substr(1, 1), window.substr(1, 2), window.substr(1, 3),
                  window.substr(1, 4), window.substr(0, 2), window}) {
              if (cut(text) != testing::ScanUnitLength(text, rules)) {
                ADD_FAILURE() << Hex(std::string(text));
                ++differences;
              }
            }
          }
        }
      }
    }
    EXPECT_EQ(cut.maxUnitLength(), cp == 65001 ? 4u : cp == 20932 ? 3u : 2u);
  }
}

// Random short texts of the pieces where cutting goes wrong, compared with
// the plain scan byte for byte.
class RandomComparison : public ::testing::TestWithParam<CodePage> {};

TEST_P(RandomComparison, FilterTextEqualsThePlainScan) {
  const CodePage cp = GetParam();
  std::mt19937 gen(20261222u + cp);
  std::uniform_int_distribution<std::size_t> blockSize(1, 7);
  for (int i = 0; i < 4000; ++i) {
    const std::string source = testing::RandomText(gen, 24);
    const std::string condition = testing::RandomText(gen, 6);
    for (FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
      const std::string difference = testing::DifferenceFromPlainScan(
          {.codePage = cp, .mode = mode, .block = blockSize(gen),
           .condition = condition, .source = source});
      ASSERT_TRUE(difference.empty()) << difference;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, RandomComparison,
                         ::testing::Values(932, 936, 949, 950, 1361, 1252,
                                           20932, 65001));

// A stream cut anywhere gives what the whole text gives.
TEST(StreamFilter, BlockBoundariesNeverChangeTheResult) {
  for (const auto& t : testing::TrickyTexts()) {
    SCOPED_TRACE(t.name);
    // Conditions that list each unit kind of the text in turn.
    for (const std::string& condition :
         {std::string("a"), t.bytes.substr(0, 2), t.bytes.substr(0, 4),
          t.bytes.substr(t.bytes.size() / 2), std::string("\r\n")}) {
      for (FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
        const Filter filter(condition, mode, t.codePage);
        const std::string whole = FilterText(t.bytes, condition, mode, t.codePage);
        for (std::size_t block : {1u, 2u, 3u, 4u, 5u, 7u}) {
          SCOPED_TRACE("block " + std::to_string(block));
          EXPECT_EQ(Hex(testing::Streamed(filter, t.bytes, block)), Hex(whole));
        }
      }
    }
  }
}

TEST(StreamFilter, RandomTextsInRandomBlocks) {
  std::mt19937 gen(7);
  for (CodePage cp : {932u, 1252u, 20932u, 65001u}) {
    for (int i = 0; i < 1500; ++i) {
      const std::string text = testing::RandomText(gen, 40);
      const std::string condition = testing::RandomText(gen, 5);
      const FilterMode mode = i % 2 ? FilterMode::Include : FilterMode::Exclude;
      const Filter filter(condition, mode, cp);
      // Empty blocks among them.
      std::uniform_int_distribution<std::size_t> blockSize(0, 9);
      const std::string out = testing::StreamedInBlocks(
          filter, text, [&] { return blockSize(gen); });
      ASSERT_EQ(Hex(out), Hex(testing::PlainScan(text, condition, mode, cp)))
          << "text " << Hex(text) << " condition " << Hex(condition);
    }
  }
}

// Where the units of `text` stop being certain, by the plain scan's own
// rules: the start of the first unit that some bytes after `text` would
// cut otherwise (an LF after a CR, any byte after a lead byte, the bytes
// that complete a UTF-8 sequence of any lead), or the end.
std::size_t PlainCertainEnd(std::string_view text, CodePage cp) {
  const testing::ScanRules rules = testing::RulesFor(cp);
  auto units = [&](std::string_view t) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < t.size();
         at += testing::ScanUnitLength(t.substr(at), rules)) {
      starts.push_back(at);
    }
    return starts;
  };
  const std::vector<std::size_t> own = units(text);
  std::size_t certain = text.size();
  for (const char* more : {"\n", "A", "\x80\x80\x80", "\x90\x80\x80",
                           "\xA0\x80\x80", "\xA1\xA1\xA1"}) {
    const std::vector<std::size_t> longer = units(std::string(text) + more);
    for (std::size_t i = 0; i < own.size(); ++i) {
      const std::size_t end = i + 1 < own.size() ? own[i + 1] : text.size();
      if (i + 1 >= longer.size() || longer[i + 1] != end) {
        certain = std::min(certain, own[i]);
        break;
      }
    }
  }
  return certain;
}

TEST(UnitCutter, CertainEndHoldsBackOnlyAUnitTheNextBytesCouldChange) {
  struct Row {
    CodePage cp;
    std::string text;
    std::size_t certain;
  };
  const Row rows[] = {
      {65001, "line1\n", 6},          {65001, "ab\r", 2},
      {65001, "ab\r\n", 4},          {65001, "a\xE3\x82", 1},
      {65001, "a\xE3", 1},            {65001, "a\xE3\x82\xA2", 4},
      {65001, "a\xE3\x41", 3},       {65001, "a\xF0\x9F\x98", 1},
      {65001, "a\xE0\x80", 3},       {65001, "a\xED\xA0", 3},
      {65001, "a\xF4\x90", 3},       {65001, "a\xC0", 2},
      {65001, "a\x80\x80\x80", 4},  {932, "a\x82", 1},
      {932, "\x82\x82", 2},          {932, "\x82\x82\x82", 2},
      {932, "\x82\r", 2},            {932, "a\r", 1},
      {932, "\xB1", 1},               {936, "\x81\x81\x81\x81", 4},
      {1252, "\x82", 1},              {1252, "a\r", 1},
      // EUC-JP: a start alone waits; 0x8F and one byte wait from the 0x8F.
      {20932, "a\xA4", 1},            {20932, "\xA4\xA2", 2},
      {20932, "\xA4\xA2\xA4", 2},     {20932, "a\x8E", 1},
      {20932, "\x8E\xB1", 2},         {20932, "a\x8F", 1},
      {20932, "a\x8F\xB0", 1},         {20932, "\x8F\xB0\xA1", 3},
      {20932, "a\x8F" "A", 3},          {20932, "a\xFF", 2},
      {20932, "a\xA0", 2},             {20932, "a\r", 1},
      {20932, "\xA4\r", 1},            {20932, "\x8F\xB0\xA1\x8F\xB0", 3},
      {65001, "", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Hex(r.text) + " in " + std::to_string(r.cp));
    EXPECT_EQ(UnitCutter(r.cp).CertainEnd(r.text), r.certain);
    EXPECT_EQ(PlainCertainEnd(r.text, r.cp), r.certain);
  }
}

// After each block, a stream gives every unit that is certain: a line
// that has arrived never waits for the next one.
TEST(StreamFilter, GivesEveryCertainUnitAtOnce) {
  std::mt19937 gen(23);
  for (CodePage cp : {932u, 936u, 1252u, 20932u, 65001u}) {
    SCOPED_TRACE(cp);
    for (int i = 0; i < 800; ++i) {
      const std::string text = testing::RandomText(gen, 30);
      const std::string condition = testing::RandomText(gen, 4);
      const FilterMode mode = i % 2 ? FilterMode::Include : FilterMode::Exclude;
      const Filter filter(condition, mode, cp);
      const std::string whole = testing::PlainScan(text, condition, mode, cp);
      StreamFilter stream(filter);
      std::string out;
      std::uniform_int_distribution<std::size_t> blockSize(0, 6);
      for (std::size_t fed = 0; fed < text.size();) {
        const std::size_t n = std::min(blockSize(gen), text.size() - fed);
        stream.Feed(std::string_view(text).substr(fed, n), out);
        fed += n;
        // At least what the certain units give, and nothing that the rest
        // of the text could make wrong (where every unit passes, the bytes
        // of an open one may go at once too).
        const std::string_view sofar = std::string_view(text).substr(0, fed);
        const std::string certain = testing::PlainScan(
            sofar.substr(0, PlainCertainEnd(sofar, cp)), condition, mode, cp);
        ASSERT_TRUE(out.size() >= certain.size() && whole.starts_with(out))
            << "text " << Hex(text) << " condition " << Hex(condition)
            << " after " << fed << " bytes: " << Hex(out) << "where at least "
            << Hex(certain);
      }
      stream.Finish(out);
      ASSERT_EQ(Hex(out), Hex(whole));
    }
  }
}

TEST(StreamFilter, FinishStartsANewText) {
  const Filter filter("\x82", FilterMode::Include, 932);
  StreamFilter stream(filter);
  std::string out;
  stream.Feed("a\x82", out);  // a lead byte at the end of the first text
  stream.Finish(out);
  stream.Feed("\x82\xA0", out);  // a whole character of the second text
  stream.Finish(out);
  EXPECT_EQ(Hex(out), Hex("\x82"));
}

}  // namespace
}  // namespace porone
