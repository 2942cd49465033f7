// The character classes (porone/char_classes.h): each kept as ranges of
// code points, or as the generated kanji tables, expanded at compile time.
#include "porone/char_classes.h"

#include <algorithm>
#include <array>

#include "grade_tables.inc"  // generated from KANJIDIC by make_grade_tables
#include "kanji_tables.inc"  // generated from Unihan by make_kanji_tables

namespace porone {
namespace {

struct Range {
  char32_t first, last;  // both included
};

template <std::size_t N>
constexpr std::size_t CountOf(const Range (&ranges)[N]) {
  std::size_t n = 0;
  for (const Range& r : ranges) n += r.last - r.first + 1;
  return n;
}

// The code points of `ranges`, which are given in ascending order.
template <const auto& ranges>
constexpr auto Expand() {
  std::array<char32_t, CountOf(ranges)> out{};
  std::size_t k = 0;
  for (const Range& r : ranges) {
    for (char32_t c = r.first; c <= r.last; ++c) out[k++] = c;
  }
  return out;
}

// The Hiragana block's letters ぁ to ゖ and ゟ, and its iteration marks ゝ ゞ.
// Also the combining sound marks U+3099 and U+309A, which follow a letter in
// decomposed text (か U+3099 for が), so that a class keeps or removes a
// letter whole; they belong to katakana as much. Not the spacing sound marks
// ゛ ゜ (symbols).
constexpr Range kHiragana[] = {{0x3041, 0x3096}, {0x3099, 0x309A}, {0x309D, 0x309F}};
// The Katakana block's letters ァ to ヺ, the prolonged sound mark ー, the
// iteration marks ヽ ヾ and ヿ, and the combining sound marks. Not ゠ and ・
// (symbols).
constexpr Range kKatakana[] = {{0x3099, 0x309A}, {0x30A1, 0x30FA}, {0x30FC, 0x30FF}};
// The half-width katakana, their punctuation and sound marks: ｡ to ﾟ.
constexpr Range kHalfwidthKana[] = {{0xFF61, 0xFF9F}};
constexpr Range kFullwidthAlnum[] = {{0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}};
constexpr Range kHalfwidthAlnum[] = {{U'0', U'9'}, {U'A', U'Z'}, {U'a', U'z'}};
// Punctuation and marks: ASCII's, the CJK Symbols and Punctuation block's
// (、 to 〠, 〰 to 〷, 〻 to 〽: not the ideographic space, the Hangzhou
// numerals, the combining tone marks and the two marks for font makers),
// the kana sound marks ゛ ゜, ゠ and ・, the full-width forms of ASCII's
// punctuation with ｟ ｠, and ￠ to ￦.
constexpr Range kSymbols[] = {
    {0x0021, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060}, {0x007B, 0x007E},
    {0x3001, 0x3020}, {0x3030, 0x3037}, {0x303B, 0x303D}, {0x309B, 0x309C},
    {0x30A0, 0x30A0}, {0x30FB, 0x30FB}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20},
    {0xFF3B, 0xFF40}, {0xFF5B, 0xFF60}, {0xFFE0, 0xFFE6},
};
// Tab, space and the ideographic space; line breaks are no class's.
constexpr Range kSpaces[] = {{0x0009, 0x0009}, {0x0020, 0x0020}, {0x3000, 0x3000}};

// Every character whose script is Han: the CJK unified ideographs of every
// extension, the compatibility ideographs, the radicals, 々 〇 〻 and the
// Hangzhou numerals.
#include "han_ranges.inc"  // kHan, generated from Scripts.txt by make_script_ranges

constexpr auto kHiraganaChars = Expand<kHiragana>();
constexpr auto kKatakanaChars = Expand<kKatakana>();
constexpr auto kHalfwidthKanaChars = Expand<kHalfwidthKana>();
constexpr auto kFullwidthAlnumChars = Expand<kFullwidthAlnum>();
constexpr auto kHalfwidthAlnumChars = Expand<kHalfwidthAlnum>();
constexpr auto kSymbolsChars = Expand<kSymbols>();
constexpr auto kSpacesChars = Expand<kSpaces>();
constexpr auto kHanChars = Expand<kHan>();

const CharClass kClasses[] = {
    {"hiragana", "ひらがな", kHiraganaChars},
    {"katakana", "カタカナ", kKatakanaChars},
    {"halfwidth-kana", "半角カナ", kHalfwidthKanaChars},
    {"fullwidth-alnum", "全角英数", kFullwidthAlnumChars},
    {"halfwidth-alnum", "半角英数", kHalfwidthAlnumChars},
    {"symbols", "記号", kSymbolsChars},
    {"spaces", "空白", kSpacesChars},
    {"joyo", "常用漢字", kJoyoKanji, kJoyoStandIns},
    {"kyoiku-1", "教育漢字1年", kKyoikuGrade1, {}, "教育漢字", "1年"},
    {"kyoiku-2", "教育漢字2年", kKyoikuGrade2, {}, "教育漢字", "2年"},
    {"kyoiku-3", "教育漢字3年", kKyoikuGrade3, {}, "教育漢字", "3年"},
    {"kyoiku-4", "教育漢字4年", kKyoikuGrade4, {}, "教育漢字", "4年"},
    {"kyoiku-5", "教育漢字5年", kKyoikuGrade5, {}, "教育漢字", "5年"},
    {"kyoiku-6", "教育漢字6年", kKyoikuGrade6, {}, "教育漢字", "6年"},
    {"kyoiku", "教育漢字", kKyoiku, {}, "教育漢字", "全学年"},
    {"jinmeiyo", "人名用漢字", kJinmeiyoKanji},
    {"jis1", "JIS第1水準", kJisLevel1},
    {"jis2", "JIS第2水準", kJisLevel2},
    {"han", "漢字", kHanChars},
};

}  // namespace

std::span<const CharClass> CharClasses() { return kClasses; }

const CharClass* FindCharClass(std::string_view name) {
  for (const CharClass& c : kClasses) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

bool Contains(const CharClass& charClass, char32_t codePoint) {
  return std::binary_search(charClass.codePoints.begin(),
                            charClass.codePoints.end(), codePoint);
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t StandInFor(const CharClass& charClass, char32_t member) {
  const auto at = std::lower_bound(
      charClass.standIns.begin(), charClass.standIns.end(), member,
      [](const StandIn& s, char32_t m) { return s.member < m; });
  return at != charClass.standIns.end() && at->member == member ? at->form : 0;
}

std::string Utf8Chars(const CharClass& charClass) {
  std::string out;
  out.reserve(charClass.codePoints.size() * 3);
  for (const char32_t c : charClass.codePoints) AppendUtf8(c, out);
  return out;
}

}  // namespace porone
