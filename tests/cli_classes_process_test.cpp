// porone-filter's class options as a user runs them: a child process in a
// UTF-8 locale, standard input and output, an exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/filter_process.h"

namespace porone {
namespace {

testing::FilterResult RunInUtf8(std::vector<std::string> args, std::string input) {
  testing::FilterRun run;
  run.args = std::move(args);
  run.input = std::move(input);
  run.env = {"LC_ALL=C.UTF-8"};
  return testing::RunFilter(run);
}

TEST(ClassProcess, KeepsAndRemovesClassesInShiftJis) {
  // "ﾃｽﾄ テスト 亜\r\n" in CP932: ﾃｽﾄ is three single bytes.
  const std::string text = "\xC3\xBD\xC4 \x83\x65\x83\x58\x83\x67 \x88\x9F\r\n";
  const testing::FilterResult removed = RunInUtf8({"-E", "cp932", "--exclude-class=halfwidth-kana"}, text);
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, " \x83\x65\x83\x58\x83\x67 \x88\x9F\r\n");
  const testing::FilterResult kept =
      RunInUtf8({"-E", "cp932", "--include-class=katakana,jis1", "-i", " "}, text);
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out, " \x83\x65\x83\x58\x83\x67 \x88\x9F");
}

TEST(ClassProcess, ListsTheClasses) {
  const testing::FilterResult r = RunInUtf8({"--list-classes", "-E", "cp932"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("joyo"), std::string::npos);
  EXPECT_NE(r.out.find("常用漢字"), std::string::npos);
  EXPECT_NE(r.out.find(" 2136   2136 in cp932\n"), std::string::npos) << r.out;
}

TEST(ClassProcess, TakesTheNamesItPrints) {
  // As --list-classes prints them (教育漢字3年), or an ASCII name in capitals,
  // with a space after the comma as one types a list.
  const testing::FilterResult r =
      RunInUtf8({"-u", "--exclude-class=教育漢字1年,KYOIKU-2, 教育漢字3年, hiragana", "-x", "\r\n。"},
                "犬が走る。飛行機が飛ぶ。\r\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "飛機");
}

}  // namespace
}  // namespace porone
