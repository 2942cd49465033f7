// Character classes (文字種): fixed sets of characters a Japanese writer
// works with, such as the hiragana, the half-width kana or the jōyō kanji.
// A class is only a list of characters: it becomes a condition by being
// written into one, and the filter knows nothing of classes.
//
// Plain C++, no Qt, no ICU. The kanji classes are generated when porone is
// built, from the Unihan database (kJoyoKanji, kJinmeiyoKanji, kJis0), for
// 漢字 (every character of the script Han) from Scripts.txt, and for the
// 教育漢字 of each school grade from KANJIDIC.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace porone {

// A character that may be written for a member of a class where a code page
// cannot hold the member itself: 剥 for the jōyō kanji 剝 in CP932.
struct StandIn {
  char32_t member, form;
};

struct CharClass {
  std::string_view name;          // ASCII, for the command line: "joyo"
  std::string_view japaneseName;  // UTF-8, for --list-classes: "常用漢字"
  std::span<const char32_t> codePoints;  // ascending, each once
  std::span<const StandIn> standIns = {};  // ascending by member
  // The submenu of 文字種 that holds the class with the other classes of its
  // kind, and the class's entry there ("教育漢字", "1年"); empty for a class
  // that is an entry of 文字種 itself, named by japaneseName.
  std::string_view group = {};
  std::string_view nameInGroup = {};
};

// Every class, in the order the window's menu and --list-classes show them.
std::span<const CharClass> CharClasses();

// The class of an ASCII name; nullptr for an unknown one.
const CharClass* FindCharClass(std::string_view name);

// Whether `codePoint` belongs to `charClass`.
bool Contains(const CharClass& charClass, char32_t codePoint);

// What may be written for `member` where a code page cannot hold it; 0 when
// nothing may.
char32_t StandInFor(const CharClass& charClass, char32_t member);

// Appends `codePoint` to `out` in UTF-8.
void AppendUtf8(char32_t codePoint, std::string& out);

// The characters of a class in UTF-8, in code point order.
std::string Utf8Chars(const CharClass& charClass);

}  // namespace porone
