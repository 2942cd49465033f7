// porone-filter's class options as a user runs them: a shell command line,
// files for input and output, an exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

class ClassProcess : public ::testing::Test {
 protected:
  // Runs porone-filter with `args` (shell words) in a UTF-8 locale, with
  // `input` on standard input; returns the exit status.
  int Run(const std::string& args, const std::string& input) {
    std::ofstream(dir_.path() / "in", std::ios::binary) << input;
    const std::string command = "LC_ALL=C.UTF-8 '" PORONE_FILTER_PATH "' " + args + " <'" +
                                (dir_.path() / "in").string() + "' >'" + (dir_.path() / "out").string() +
                                "' 2>'" + (dir_.path() / "err").string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Read(const char* name) const {
    std::ifstream in(dir_.path() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  porone::testing::TempDir dir_{"porone-classes"};
};

TEST_F(ClassProcess, KeepsAndRemovesClassesInShiftJis) {
  // "ﾃｽﾄ テスト 亜\r\n" in CP932: ﾃｽﾄ is three single bytes.
  const std::string text = "\xC3\xBD\xC4 \x83\x65\x83\x58\x83\x67 \x88\x9F\r\n";
  EXPECT_EQ(Run("-E cp932 --exclude-class=halfwidth-kana", text), 0) << Read("err");
  EXPECT_EQ(Read("out"), " \x83\x65\x83\x58\x83\x67 \x88\x9F\r\n");
  EXPECT_EQ(Run("-E cp932 --include-class=katakana,jis1 -i ' '", text), 0) << Read("err");
  EXPECT_EQ(Read("out"), " \x83\x65\x83\x58\x83\x67 \x88\x9F");
}

TEST_F(ClassProcess, ListsTheClassesAndRefusesUnknownOnes) {
  EXPECT_EQ(Run("--list-classes -E cp932", ""), 0) << Read("err");
  const std::string list = Read("out");
  EXPECT_NE(list.find("joyo"), std::string::npos);
  EXPECT_NE(list.find("常用漢字"), std::string::npos);
  EXPECT_NE(list.find(" 2136   2132 in cp932\n"), std::string::npos) << list;

  EXPECT_EQ(Run("--include-class=kana", "あ"), 2);
  EXPECT_EQ(Read("out"), "");
  EXPECT_NE(Read("err").find("unknown class 'kana'; the classes are hiragana, katakana,"),
            std::string::npos);
  EXPECT_EQ(Run("--include-class=hiragana --exclude-class=katakana", "あ"), 2);
}

}  // namespace
