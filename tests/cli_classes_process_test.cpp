// porone-filter's class options as a user runs them: a shell command line,
// files for input and output, an exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ClassProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("porone-classes-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs porone-filter with `args` (shell words) in a UTF-8 locale, with
  // `input` on standard input; returns the exit status.
  int Run(const std::string& args, const std::string& input) {
    std::ofstream(dir_ / "in", std::ios::binary) << input;
    const std::string command = "LC_ALL=C.UTF-8 '" PORONE_FILTER_PATH "' " + args + " <'" +
                                (dir_ / "in").string() + "' >'" + (dir_ / "out").string() +
                                "' 2>'" + (dir_ / "err").string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  fs::path dir_;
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
