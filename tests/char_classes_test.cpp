// The character classes: their sizes, the characters that tell one class
// from another, the JIS levels against CP932's own byte ranges, and that
// every member a code page can hold is one character unit there.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "porone/char_classes.h"
#include "porone/filter.h"

namespace porone {
namespace {

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// An ICU converter that fails rather than substituting or falling back.
Converter OpenStrict(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name, &status));
  EXPECT_TRUE(U_SUCCESS(status)) << name;
  ucnv_setFallback(c.get(), false);
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return c;
}

// `c` in the converter's encoding; none when it cannot hold it.
std::optional<std::string> Encode(UConverter* converter, char32_t c) {
  UChar units[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(units, length, c);
  char bytes[16];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(converter);
  const int32_t n = ucnv_fromUChars(converter, bytes, sizeof bytes, units, length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return std::string(bytes, static_cast<std::size_t>(n));
}

const CharClass& Class(std::string_view name) {
  const CharClass* c = FindCharClass(name);
  if (c == nullptr) throw std::invalid_argument(std::string(name));
  return *c;
}

std::set<char32_t> SetOf(const CharClass& c) {
  return {c.codePoints.begin(), c.codePoints.end()};
}

TEST(CharClasses, HaveTheirSizesNamesAndCodePointOrder) {
  const struct {
    const char* name;
    const char* japaneseName;
    std::size_t count;
  } kExpected[] = {
      {"hiragana", "ひらがな", 91},          {"katakana", "カタカナ", 96},
      {"halfwidth-kana", "半角カナ", 63},    {"fullwidth-alnum", "全角英数", 62},
      {"halfwidth-alnum", "半角英数", 62},   {"symbols", "記号", 120},
      {"spaces", "空白", 3},                 {"joyo", "常用漢字", 2136},
      {"kyoiku-1", "教育漢字1年", 80},       {"kyoiku-2", "教育漢字2年", 160},
      {"kyoiku-3", "教育漢字3年", 200},      {"kyoiku-4", "教育漢字4年", 202},
      {"kyoiku-5", "教育漢字5年", 193},      {"kyoiku-6", "教育漢字6年", 191},
      {"kyoiku", "教育漢字", 1026},
      {"jinmeiyo", "人名用漢字", 863},       {"jis1", "JIS第1水準", 2965},
      {"jis2", "JIS第2水準", 3390},          {"han", "漢字", 98408},
  };
  ASSERT_EQ(CharClasses().size(), std::size(kExpected));
  for (std::size_t k = 0; k < std::size(kExpected); ++k) {
    const CharClass& c = CharClasses()[k];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.name, kExpected[k].name);
    EXPECT_EQ(c.japaneseName, kExpected[k].japaneseName);
    EXPECT_EQ(c.codePoints.size(), kExpected[k].count);
    EXPECT_EQ(FindCharClass(c.name), &c);
    for (std::size_t i = 1; i < c.codePoints.size(); ++i) {
      ASSERT_LT(c.codePoints[i - 1], c.codePoints[i]) << "at " << i;
    }
  }
  EXPECT_EQ(FindCharClass("Joyo"), nullptr);
  EXPECT_EQ(FindCharClass(""), nullptr);
}

TEST(CharClasses, TellApartTheCharactersThatLookAlike) {
  // Each character with every class that holds it.
  const struct {
    char32_t c;
    std::set<std::string_view> classes;
  } kCases[] = {
      {U'ゝ', {"hiragana"}},  // hiragana iteration mark
      {U'ゟ', {"hiragana"}},
      {U'ゔ', {"hiragana"}},
      {U'ヴ', {"katakana"}},
      {U'ー', {"katakana"}},  // the prolonged sound mark, U+30FC
      {U'ヽ', {"katakana"}},
      {U'ｰ', {"halfwidth-kana"}},  // its half-width form, U+FF70
      {U'ﾞ', {"halfwidth-kana"}},
      {U'｡', {"halfwidth-kana"}},
      {U'々', {"symbols", "han"}},  // no kanji of a list, but Han by script
      {U'〇', {"symbols", "han"}},
      {U'〻', {"symbols", "han"}},
      {U'〆', {"symbols"}},
      {U'゛', {"symbols"}},
      {U'・', {"symbols"}},
      {U'〜', {"symbols"}},
      {U'！', {"symbols"}},
      {U'￥', {"symbols"}},
      {U'\\', {"symbols"}},
      {U'\u3000', {"spaces"}},
      {U'\t', {"spaces"}},
      {U' ', {"spaces"}},
      {U'Ａ', {"fullwidth-alnum"}},
      {U'９', {"fullwidth-alnum"}},
      {U'z', {"halfwidth-alnum"}},
      {U'\n', {}},
      {U'\r', {}},
      // The combining sound marks of decomposed kana (か + U+3099 is が):
      // kana of either script, so that a class keeps or removes them with
      // the letter they belong to.
      {U'\u3099', {"hiragana", "katakana"}},
      {U'\u309A', {"hiragana", "katakana"}},
      {U'ㇰ', {}},      // small katakana of the phonetic extensions
      {U'※', {}},
      {U'亜', {"joyo", "jis1", "han"}},  // jōyō, but no grade's
      {U'鬱', {"joyo", "jis2", "han"}},
      {U'一', {"joyo", "kyoiku-1", "kyoiku", "jis1", "han"}},
      {U'引', {"joyo", "kyoiku-2", "kyoiku", "jis1", "han"}},
      {U'悪', {"joyo", "kyoiku-3", "kyoiku", "jis1", "han"}},
      {U'愛', {"joyo", "kyoiku-4", "kyoiku", "jis1", "han"}},
      {U'圧', {"joyo", "kyoiku-5", "kyoiku", "jis1", "han"}},
      {U'異', {"joyo", "kyoiku-6", "kyoiku", "jis1", "han"}},
      {U'𠮟', {"joyo", "han"}},  // official form, outside JIS X 0208 and CP932
      {U'剝', {"joyo", "han"}},
      {U'叱', {"jis1", "han"}},  // the popular forms are not jōyō here
      {U'剥', {"jis1", "han"}},
      {U'填', {"jis1", "han"}},
      {U'頬', {"jis1", "han"}},
      {U'亞', {"jinmeiyo", "jis2", "han"}},  // an old form of 亜
      {U'凜', {"jinmeiyo", "jis2", "han"}},  // JIS X 0208 84-06
      {U'巫', {"jinmeiyo", "jis2", "han"}},  // added in 2015
      {U'渾', {"jinmeiyo", "jis2", "han"}},  // added in 2017
      {U'丼', {"joyo", "jis2", "han"}},  // jōyō since 2010, a second-level kanji
      {U'噂', {"jinmeiyo", "jis1", "han"}},
      {U'嘘', {"jis1", "han"}},
      {U'\U0002000B', {"han"}},  // 𠀋: in none of the lists
      {U'髙', {"han"}},  // in CP932 (NEC's selection of IBM's), in no list
      {U'﨑', {"han"}},  // a compatibility ideograph
      {U'\u2E80', {"han"}},  // a CJK radical
      {U'\U00030000', {"han"}},  // extension G
  };
  for (const auto& t : kCases) {
    std::set<std::string_view> holders;
    for (const CharClass& c : CharClasses()) {
      if (Contains(c, t.c)) holders.insert(c.name);
    }
    EXPECT_EQ(holders, t.classes) << "U+" << std::hex << static_cast<unsigned>(t.c);
  }
}

TEST(CharClasses, KanaAndSymbolClassesDoNotOverlapNorJoyoAndJinmeiyo) {
  // Only the two combining sound marks are in two of them: hiragana and
  // katakana.
  std::map<char32_t, std::set<std::string_view>> holders;
  for (const CharClass& c : CharClasses().first(7)) {
    for (const char32_t cp : c.codePoints) holders[cp].insert(c.name);
  }
  for (const auto& [cp, names] : holders) {
    const bool combining = cp == 0x3099 || cp == 0x309A;
    EXPECT_EQ(names.size(), combining ? 2u : 1u) << " U+" << std::hex << unsigned(cp);
  }
  for (const char32_t cp : Class("jinmeiyo").codePoints) {
    EXPECT_FALSE(Contains(Class("joyo"), cp)) << std::hex << unsigned(cp);
  }
  for (const char32_t cp : Class("jis1").codePoints) {
    EXPECT_FALSE(Contains(Class("jis2"), cp)) << std::hex << unsigned(cp);
  }
}

// The six grades share no kanji, make up the class of all six, and are
// jōyō kanji, which CP932 holds every one of. The grades are the ones in
// force since 2020, when the kanji of the prefectures' names came to the
// fourth grade.
TEST(CharClasses, TheGradesSplitTheKyoikuKanji) {
  const Converter cp932 = OpenStrict("windows-31j");
  std::set<char32_t> all;
  std::size_t sizes = 0;
  for (const char* grade : {"kyoiku-1", "kyoiku-2", "kyoiku-3", "kyoiku-4", "kyoiku-5", "kyoiku-6"}) {
    SCOPED_TRACE(grade);
    const CharClass& c = Class(grade);
    sizes += c.codePoints.size();
    for (const char32_t cp : c.codePoints) {
      EXPECT_TRUE(all.insert(cp).second) << "U+" << std::hex << unsigned(cp) << " in two grades";
      EXPECT_TRUE(Contains(Class("joyo"), cp)) << "U+" << std::hex << unsigned(cp);
      EXPECT_TRUE(Encode(cp932.get(), cp).has_value()) << "U+" << std::hex << unsigned(cp);
    }
  }
  EXPECT_EQ(sizes, 1026u);
  EXPECT_EQ(all, SetOf(Class("kyoiku")));
  for (const char32_t c : std::u32string_view(U"茨媛岡潟岐熊香佐埼崎滋鹿縄井沖栃奈梨阪阜")) {
    EXPECT_TRUE(Contains(Class("kyoiku-4"), c)) << "U+" << std::hex << unsigned(c);
  }
}

// Unihan names four popular forms as the stand-ins of official jōyō forms
// that many code pages lack; they are not members themselves, and no other
// class has stand-ins.
TEST(CharClasses, FourPopularFormsStandForTheirOfficialJoyoForms) {
  const CharClass& joyo = Class("joyo");
  const struct {
    char32_t official, popular;
  } kForms[] = {{U'𠮟', U'叱'}, {U'塡', U'填'}, {U'剝', U'剥'}, {U'頰', U'頬'}};
  EXPECT_EQ(joyo.standIns.size(), std::size(kForms));
  for (const auto& f : kForms) {
    EXPECT_EQ(StandInFor(joyo, f.official), f.popular) << "U+" << std::hex << unsigned(f.official);
    EXPECT_TRUE(Contains(joyo, f.official));
    EXPECT_FALSE(Contains(joyo, f.popular));
    EXPECT_EQ(StandInFor(Class("han"), f.official), 0u);
  }
  EXPECT_EQ(StandInFor(joyo, U'亜'), 0u);
  for (const CharClass& c : CharClasses()) {
    if (c.name != "joyo") {
      EXPECT_TRUE(c.standIns.empty()) << c.name;
    }
  }
}

// The levels from Unihan's kJis0 are exactly the characters CP932 puts at
// the byte ranges of the two levels: 0x889F to 0x9872 and 0x989F to 0xEAA4.
TEST(CharClasses, JisLevelsAgreeWithCp932ByteRanges) {
  const Converter cp932 = OpenStrict("windows-31j");
  std::set<char32_t> level1, level2;
  for (unsigned lead = 0x88; lead <= 0xEA; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const unsigned code = lead << 8 | trail;
      if (code < 0x889F || code > 0xEAA4 || (code > 0x9872 && code < 0x989F)) continue;
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const char* p = bytes;
      UErrorCode status = U_ZERO_ERROR;
      ucnv_resetToUnicode(cp932.get());
      const UChar32 c = ucnv_getNextUChar(cp932.get(), &p, bytes + 2, &status);
      // A gap at the end of a row; 0xA0 to 0xDF are half-width kana, no leads.
      if (U_FAILURE(status) || p != bytes + 2) continue;
      (code <= 0x9872 ? level1 : level2).insert(static_cast<char32_t>(c));
    }
  }
  EXPECT_EQ(level1.size(), 2965u);
  EXPECT_EQ(level2.size(), 3390u);
  EXPECT_EQ(level1, SetOf(Class("jis1")));
  EXPECT_EQ(level2, SetOf(Class("jis2")));
}

// In every code page a member is either one unit of the filter, or cannot be
// written there at all and has no stand-in there, or has a stand-in that is
// one unit there; how many a code page holds is what porone-filter reports.
// CP932 holds none of the official forms 𠮟 塡 剝 頰, and their popular forms
// 叱 填 剥 頬 stand in for them there, so it holds every jōyō kanji.
TEST(CharClasses, EveryMemberACodePageHoldsIsOneUnitThere) {
  const struct {
    CodePage cp;
    const char* converter;
  } kCodePages[] = {
      {kCodePageShiftJis, "windows-31j"}, {kCodePageGbk, "windows-936-2000"},
      {kCodePageUhc, "windows-949-2000"}, {kCodePageBig5, "windows-950-2000"},
      {kCodePageUtf8, "UTF-8"},           {1252, "windows-1252"},
  };
  for (const auto& page : kCodePages) {
    const Converter converter = OpenStrict(page.converter);
    const UnitCutter cut(page.cp);
    for (const CharClass& c : CharClasses()) {
      std::size_t held = 0;
      for (const char32_t cp : c.codePoints) {
        std::optional<std::string> bytes = Encode(converter.get(), cp);
        if (!bytes && StandInFor(c, cp) != 0) bytes = Encode(converter.get(), StandInFor(c, cp));
        if (!bytes) continue;
        ++held;
        ASSERT_FALSE(bytes->empty());
        EXPECT_EQ(cut(*bytes), bytes->size())
            << page.converter << ' ' << c.name << " U+" << std::hex << unsigned(cp);
      }
      if (page.cp == kCodePageUtf8) {
        EXPECT_EQ(held, c.codePoints.size()) << c.name;
      }
      if (page.cp == kCodePageShiftJis) {
        // CP932 lacks ゔ ゕ ゖ ゟ and the combining sound marks; ヷ ヸ ヹ ヺ
        // ヿ and those marks; 25 symbols (〜 among them: its 0x8160 is ～);
        // 87 jinmeiyō kanji.
        const std::pair<std::string_view, std::size_t> kHeld[] = {
            {"hiragana", 85}, {"katakana", 89}, {"halfwidth-kana", 63},
            {"fullwidth-alnum", 62}, {"halfwidth-alnum", 62}, {"symbols", 95},
            {"spaces", 3}, {"joyo", 2136}, {"kyoiku", 1026}, {"jinmeiyo", 776},
            {"jis1", 2965}, {"jis2", 3390},
        };
        for (const auto& [name, count] : kHeld) {
          if (c.name == name) {
            EXPECT_EQ(held, count) << name;
          }
        }
      }
    }
  }
}

TEST(CharClasses, Utf8CharsAreTheCodePointsInOrder) {
  EXPECT_EQ(Utf8Chars(Class("spaces")), "\t \u3000");
  EXPECT_EQ(Utf8Chars(Class("halfwidth-alnum")),
            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Every member comes out as one UTF-8 unit, the four-byte 𠮟 included.
  const CharClass& joyo = Class("joyo");
  const std::string text = Utf8Chars(joyo);
  const UnitCutter cut(kCodePageUtf8);
  std::size_t units = 0;
  for (std::string_view rest = text; !rest.empty(); rest.remove_prefix(cut(rest))) ++units;
  EXPECT_EQ(units, 2136u);
  EXPECT_NE(text.find("\xF0\xA0\xAE\x9F"), std::string::npos);  // 𠮟
}

}  // namespace
}  // namespace porone
