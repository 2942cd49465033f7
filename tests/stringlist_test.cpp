// The string list's whole-text splitting: where entries end, and what stays.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "StringList.h"

namespace {

using porone::platform::TStringList;

// Fills a fresh list for each call and copies its entries out by index, so that a case compares
// whole vectors, count and order included.
std::vector<std::string> Split(std::string_view text) {
  TStringList list;
  list.SetText(text);
  std::vector<std::string> entries;
  for (int i = 0; i < list.Count(); ++i) entries.push_back(list.Strings(i));
  return entries;
}

struct SplitCase {
  const char* name;
  // Built with the sv suffix, which keeps the length: a view made from a plain literal would stop
  // at the first NUL, and the NUL cases would no longer hand the list the bytes after it.
  std::string_view text;
  std::vector<std::string> entries;
};

using namespace std::string_view_literals;

// A break ends an entry instead of separating two: "a\r\n" gives one entry, "\n\n" two empty ones.
// CR LF counts once, but in "a\n\r" the LF ends "a" and the CR then ends an empty entry.
const SplitCase kCases[] = {
    {"empty text", ""sv, {}},
    {"no break", "a"sv, {"a"}},
    {"CR LF after each entry", "http://a/\r\nhttp://b/\r\n"sv, {"http://a/", "http://b/"}},
    {"CR alone", "a\rb"sv, {"a", "b"}},
    {"LF alone", "a\nb"sv, {"a", "b"}},
    {"LF LF", "a\n\nb"sv, {"a", "", "b"}},
    {"LF CR is two breaks", "a\n\rb"sv, {"a", "", "b"}},
    {"CR CR LF is two breaks", "a\r\r\nb"sv, {"a", "", "b"}},
    {"CR LF CR LF", "a\r\n\r\nb"sv, {"a", "", "b"}},
    {"final CR LF adds no entry", "a\r\n"sv, {"a"}},
    {"final CR adds no entry", "a\r"sv, {"a"}},
    {"final LF CR leaves one empty entry", "a\n\r"sv, {"a", ""}},
    {"a lone break", "\r\n"sv, {""}},
    {"two lone breaks", "\n\n"sv, {"", ""}},
    {"leading break", "\nb"sv, {"", "b"}},
    {"text ends at its first NUL", "a\r\nb\0c\r\nd"sv, {"a", "b"}},
    {"NUL first", "\0a\r\nb"sv, {}},
    {"NUL right after a break", "a\r\n\0b"sv, {"a"}},
    {"spaces and tabs stay", " a \r\n\tb\t"sv, {" a ", "\tb\t"}},
    {"duplicates stay", "x\nx\nx"sv, {"x", "x", "x"}},
    {"UTF-8 stays byte for byte", "ｱｲ\r\nぽろね\r\n∀"sv, {"ｱｲ", "ぽろね", "∀"}},
};

TEST(StringListTest, SplitsAWholeTextIntoEntries) {
  for (const SplitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Split(c.text), c.entries);
  }
}

TEST(StringListTest, SettingTheTextReplacesTheEntries) {
  TStringList list;
  list.SetText("a\nb\nc");
  list.SetText("d");
  // Fatal, since Strings(0) would have no entry to give if the list were empty; appending would
  // give 4 here.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strings(0), "d");
}

TEST(StringListTest, RefusesAPositionOutsideTheList) {
  TStringList list;
  list.SetText("a\nb");
  // Caught by hand because EXPECT_THROW checks the type but not the message.
  try {
    (void)list.Strings(2);
    ADD_FAILURE() << "no exception for entry 2 of a list of 2";
  } catch (const std::out_of_range& e) {
    // The error box shows this text: it names the position and the count.
    EXPECT_STREQ(e.what(), "the list has no entry 2 (it has 2)");
  }
  // A negative position needs its own check: -1 is below the count.
  EXPECT_THROW(list.Strings(-1), std::out_of_range);
}

}  // namespace
