// porone-filter as a user runs it: a child process with arguments, standard
// input, output and error, and an exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "porone/char_classes.h"
#include "support/default_texts.h"
#include "support/filter_process.h"
#include "support/memory_file.h"
#include "support/plain_scan.h"
#include "support/temp_dir.h"

extern char** environ;

namespace porone {
namespace {

using testing::PlainScan;


using testing::FilterResult;
using testing::FilterRun;
using testing::RunFilter;
using testing::StartFilter;
using testing::WaitForFilter;
using Result = FilterResult;

// The environment changes that give the child the locale LANG=`lang`,
// LC_ALL=`lcAll` (an empty value: unset) and nothing else of the test's.
std::vector<std::string> LocaleEnv(std::string_view lang, std::string_view lcAll) {
  std::vector<std::string> env = {"LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE"};
  if (!lang.empty()) env.push_back("LANG=" + std::string(lang));
  if (!lcAll.empty()) env.push_back("LC_ALL=" + std::string(lcAll));
  return env;
}

const std::string kUsageHint =
    "Try 'porone-filter --help' for more information.\n";

// The window's default texts.
using testing::window_default::kConditionSjis;
using testing::window_default::kConditionUtf8;
using testing::window_default::kSourceSjis;
using testing::window_default::kSourceUtf8;

struct ModeCase {
  const char* what;
  const char* encoding;
  const std::string* source;
  const std::string* condition;  // as the filter compares, in the input's encoding
  CodePage codePage;
  FilterMode mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.what; }

class DefaultTextsFiltered : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DefaultTextsFiltered, AsThePlainScan) {
  const ModeCase& c = GetParam();
  const std::string option = c.mode == FilterMode::Include ? "-i" : "-x";
  // The condition is typed in the locale's encoding, UTF-8.
  const Result r = RunFilter({"-E", c.encoding, option, kConditionUtf8}, *c.source);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PlainScan(*c.source, *c.condition, c.mode, c.codePage));
}

INSTANTIATE_TEST_SUITE_P(
    BothModesBothEncodings, DefaultTextsFiltered,
    ::testing::Values(
        ModeCase{"cp932_include", "cp932", &kSourceSjis, &kConditionSjis, 932, FilterMode::Include},
        ModeCase{"cp932_exclude", "cp932", &kSourceSjis, &kConditionSjis, 932, FilterMode::Exclude},
        ModeCase{"utf8_include", "utf-8", &kSourceUtf8, &kConditionUtf8, 65001, FilterMode::Include},
        ModeCase{"utf8_exclude", "utf-8", &kSourceUtf8, &kConditionUtf8, 65001, FilterMode::Exclude}),
    [](const ::testing::TestParamInfo<ModeCase>& info) {
      return std::string(info.param.what);
    });

TEST(DefaultTexts, IncludeInCp932KeepsTheListedCharactersOnOneLine) {
  const Result r = RunFilter({"--encoding=sjis", "--include=" + kConditionUtf8}, kSourceSjis);
  // ﾇﾇﾈﾈﾇﾇﾈﾉｳｳﾇﾇﾈﾈﾇﾇﾈﾉ(ﾟ∀ﾟ)ﾗｳﾆﾞｨ!!
  EXPECT_EQ(r.out, "\xC7\xC7\xC8\xC8\xC7\xC7\xC8\xC9\xB3\xB3\xC7\xC7\xC8\xC8\xC7"
                "\xC7\xC8\xC9(\xDF\x81\xCD\xDF)\xD7\xB3\xC6\xDE\xA8!!");
  EXPECT_EQ(r.status, 0);
}

// 表ソ能 end on the byte 0x5C, the value of "\": a byte-wise tool removes
// it from them.
TEST(TrailByte5C, IsPartOfItsCharacterAndNeverABackslash) {
  const std::string source = "\x95\x5C\x83\x5C\x94\x5C\\";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"-E", "cp932", "-x", "\\"}, "\x95\x5C\x83\x5C\x94\x5C"},
      {{"-E", "cp932", "-i", "\\"}, "\\"},
      {{"-E", "cp932", "-i", "\xE8\xA1\xA8"}, "\x95\x5C"},  // 表
      {{"-E", "cp932", "-x", "\xE3\x82\xBD\\"}, "\x95\x5C\x94\x5C"},  // ソ and "\"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[3]);
    const Result r = RunFilter(c.args, source);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// Files of a test's own, in a folder that goes with it.
class WithFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, std::string_view bytes) {
    const std::filesystem::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    return path.string();
  }
  std::string PathOf(const std::string& name) { return (dir_.path() / name).string(); }

  testing::TempDir dir_{"porone-cli"};
};

TEST_F(WithFiles, ListFilesLoseOneFinalLineBreak) {
  const std::string lf = "a\nb\nc\n";
  const std::string crlf = "a\r\nb\r\nc\r\n";
  struct Case {
    const char* list;
    const char* option;
    const std::string* source;
    std::string expected;
  } cases[] = {
      {"b", "-X", &lf, "a\n\nc\n"},
      {"b\n", "-X", &lf, "a\n\nc\n"},
      {"b\n\n", "-X", &lf, "ac"},  // the second LF is listed
      {"b\r\n", "-X", &crlf, "a\r\n\r\nc\r\n"},
      {"b\r\n\r\n", "-X", &crlf, "ac"},
      {"b\r\n", "-X", &lf, "a\n\nc\n"},
      {"ab", "-I", &lf, "ab"},
      {"ab\n", "-I", &lf, "ab"},
      {"ab\n\n", "-I", &lf, "a\nb\n\n"},
      {"ab\r\n", "-I", &crlf, "ab"},
      // An empty list, or one of a final line break only: nothing listed,
      // nothing removed, nothing kept.
      {"", "-X", &lf, "a\nb\nc\n"},
      {"\r\n", "-X", &crlf, "a\r\nb\r\nc\r\n"},
      {"", "-I", &lf, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + ::testing::PrintToString(c.list));
    const std::string list = Write("list.txt", c.list);
    const Result r = RunFilter({"-E", "cp932", c.option, list}, *c.source);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(RunFilter({"-x", ""}, lf).out, lf);
  EXPECT_EQ(RunFilter({"-i", ""}, lf).out, "");
}

TEST_F(WithFiles, ListFilesAreTakenByteForByteInTheInputsEncoding) {
  // ソ and 表 in code page 932, listed as they are, with a final CR LF.
  const std::string list = Write("kanji.txt", "\x83\x5C\x95\x5C\r\n");
  const Result r = RunFilter({"-E", "cp932", "-I", list}, "\x95\x5C\\\x83\x5C\x94\x5C\r\n");
  EXPECT_EQ(r.out, "\x95\x5C\x83\x5C");
  EXPECT_EQ(r.status, 0);
}

TEST_F(WithFiles, EachFileIsATextOfItsOwnAndComesOutInOrder) {
  const std::string a = Write("a.txt", "ab\x82");  // ends on a lead byte
  const std::string b = Write("b.txt", "\xA0" "cd");
  const Result r = RunFilter({"-E", "cp932", "-x", "c", a, "-", b}, "xc");
  EXPECT_EQ(r.out, "ab\x82x\xA0" "d");
  // The lead byte cut off is no character of CP932: said, not changed.
  EXPECT_EQ(r.err, "porone-filter: " + a + ": not cp932 text: byte 0x82 at position 3\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(WithFiles, UniquePrintsEachCharacterOnceOverAllFiles) {
  // ぽろね, ねろぽ! in two files, UTF-8.
  const std::string a = Write("a.txt", "\xE3\x81\xBD\xE3\x82\x8D\xE3\x81\xAD\n");
  const std::string b = Write("b.txt", "\xE3\x81\xAD\xE3\x82\x8D\xE3\x81\xBD!\n");
  const Result r = RunFilter({"-u", "-x", "\n", a, b});
  EXPECT_EQ(r.out, "\xE3\x81\xBD\xE3\x82\x8D\xE3\x81\xAD!");
  EXPECT_EQ(r.status, 0);

  // The default source in code page 932: the characters it has, once each.
  const Result sjis = RunFilter({"--unique", "-E", "cp932", "-x", "\r\n"}, kSourceSjis);
  std::string expected;
  for (std::string_view rest = kSourceSjis; !rest.empty();) {
    const std::size_t n = testing::ScanUnitLength(rest, testing::RulesFor(932));
    const std::string_view unit = rest.substr(0, n);
    if (unit != "\r\n" && expected.find(unit) == std::string::npos) {
      expected += unit;
    }
    rest.remove_prefix(n);
  }
  EXPECT_EQ(sjis.out, expected);
}

TEST_F(WithFiles, AFileThatCannotBeReadIsNamedAndTheOthersAreFiltered) {
  const std::string a = Write("a.txt", "abc");
  const std::string missing = PathOf("missing.txt");
  const std::string b = Write("b.txt", "cba");
  const Result r = RunFilter({"-x", "b", a, missing, dir_.path().string(), b});
  EXPECT_EQ(r.out, "acca");
  EXPECT_EQ(r.err, "porone-filter: " + missing + ": " + std::strerror(ENOENT) +
                       "\nporone-filter: " + dir_.path().string() + ": " +
                       std::strerror(EISDIR) + "\n");
  EXPECT_EQ(r.status, 1);
}

// A name with a line break, a quote or bytes that are no character stays
// on the line of its message, quoted as coreutils quotes it.
TEST_F(WithFiles, AFileNameInAMessageIsQuotedOnTheMessagesLine) {
  const std::string dir = dir_.path().string();  // letters, digits, '/', '.', '-'
  const std::string reason = std::string(": ") + std::strerror(ENOENT) + "\n";
  const struct {
    const char* locale;
    std::string name, shown;
  } cases[] = {
      {"C.UTF-8", "a\nb", "'" + dir + "/a'$'\\n''b'"},
      {"C", "a\nb", "'" + dir + "/a'$'\\n''b'"},
      {"C.UTF-8", "it's", "\"" + dir + "/it's\""},
      {"C.UTF-8", "\xE6\x97\xA5.txt", dir + "/\xE6\x97\xA5.txt"},
      {"C", "\xE6\x97\xA5.txt", "'" + dir + "/'$'\\346\\227\\245''.txt'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + ::testing::PrintToString(c.name));
    for (const char* threads : {"1", "8"}) {
      FilterRun run;
      run.args = {"-j", threads, "-x", "b", PathOf(c.name)};
      run.env = LocaleEnv("", c.locale);
      const Result r = RunFilter(run);
      EXPECT_EQ(r.err, "porone-filter: " + c.shown + reason);
      EXPECT_EQ(r.status, 1);
    }
    // A list file too.
    FilterRun list;
    list.args = {"-X", PathOf(c.name)};
    list.env = LocaleEnv("", c.locale);
    EXPECT_EQ(RunFilter(list).err, "porone-filter: " + c.shown + reason);
  }
}

TEST_F(WithFiles, AListFileThatCannotBeReadEndsTheRunWithStatus1) {
  const std::string a = Write("a.txt", "abc");
  const std::string missing = PathOf("list.txt");
  const Result r = RunFilter({"-I", missing, a});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "porone-filter: " + missing + ": " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ExitStatus, UnwritableOutputIs1WithTheReason) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  FilterRun run;
  run.args = {"-x", "z"};
  run.input = "abc";
  run.outputFd = full;
  const Result r = RunFilter(run);
  ::close(full);
  EXPECT_EQ(r.err, std::string("porone-filter: standard output: ") +
                       std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(r.status, 1);
}

// Every wrong command line ends with status 2, nothing written, and one
// line saying why; a fault of the options adds the hint to --help. The
// locale is UTF-8 unless a case names its own.
struct WrongLine {
  std::vector<std::string> args;
  std::string message;
  bool hint = true;
  std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
};

// "hiragana, katakana, …", as the program names its classes.
std::string ClassNames() {
  std::string names;
  for (const CharClass& c : CharClasses()) names += (names.empty() ? "" : ", ") + std::string(c.name);
  return names;
}

std::vector<WrongLine> WrongLines() {
  const std::string kBothStandardInput =
      "the list is read from standard input (-I - or -X -), so name the files "
      "to filter: standard input cannot also be one of them";
  std::vector<WrongLine> lines = {
      {{}, "one of -i, -x, -I and -X is needed"},
      {{"-i", "a", "-X", "list"}, "only one of -i, -x, -I and -X may be given"},
      {{"-i", "a", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-i", "a", "-Z"}, "unknown option '-Z'"},
      {{"-i", "a", "-E", "iso-2022-jp"},
       "the encoding 'iso-2022-jp' is known, but porone-filter cannot cut its "
       "characters; convert the input to UTF-8 first: iconv -f iso-2022-jp -t "
       "UTF-8 | porone-filter ..."},
      {{"-i", "a", "--encoding=klingon"}, "unknown encoding 'klingon'"},
      {{"-x"}, "option '-x' needs a value"},
      {{"-X", "-"}, kBothStandardInput},
      {{"-I", "-", "-"}, kBothStandardInput},
      {{"--include-class=kana"},
       "unknown class 'kana'; the classes are " + ClassNames()},
      {{"--include-class=hiragana", "--exclude-class=katakana"},
       "--include-class goes with -i or -I, --exclude-class with -x or -X"},
      {{"--list-classes", "-E", "ebcdic-x"}, "unknown encoding 'ebcdic-x'"},
      // A character the input cannot hold: 한 (U+D55C) in code page 932.
      {{"-E", "cp932", "-i", "a\xED\x95\x9C"},
       "the character \"\xED\x95\x9C\" (U+D55C) cannot be written in cp932", false},
      // In the C locale the command line is UTF-8; ASCII holds no い.
      {{"-E", "ascii", "-x", "\xE3\x81\x84"},
       "the character \"\xE3\x81\x84\" (U+3044) cannot be written in ascii", false,
       LocaleEnv("", "C")},
      {{"-E", "cp1361", "-x", "\xED\x95\x9C"},
       "the listed characters cannot be converted from UTF-8 to cp1361 (no "
       "converter for cp1361); give them in a file with -I or -X", false},
  };
  for (const char* value : {"0", "x", "", "257", "-1", "8x"}) {
    lines.push_back({{"-x", "a", std::string("--threads=") + value},
                     "the number of threads must be 1 to 256, not '" + std::string(value) + "'"});
  }
  // Bytes that are no text in the locale's encoding, whatever the input's:
  // a list saved in the wrong encoding never filters by its raw bytes.
  const std::pair<std::string, std::string> notText[] = {
      {"\xE9", "byte 0xE9 at position 1"},
      {"\xFF", "byte 0xFF at position 1"},
      {"a\xE3\x81", "byte 0xE3 at position 2"},
      {"\xC0\xAF", "byte 0xC0 at position 1"},
      {"\xED\xA0\x80", "byte 0xED at position 1"},
  };
  for (const auto& [chars, where] : notText) {
    for (const char* input : {"utf-8", "cp932", "latin1"}) {
      for (const char* option : {"-x", "-i"}) {
        lines.push_back({{"-E", input, option, chars},
                         "the listed characters are not UTF-8 text: " + where, false});
      }
    }
  }
  return lines;
}

TEST(ExitStatus, Is2ForEveryWrongCommandLineWithItsReason) {
  for (const WrongLine& line : WrongLines()) {
    SCOPED_TRACE(::testing::PrintToString(line.args));
    FilterRun run;
    run.args = line.args;
    run.input = "caf\xE9 caf\xC3\xA9";
    run.env = line.env;
    const Result r = RunFilter(run);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "porone-filter: " + line.message + "\n" + (line.hint ? kUsageHint : ""));
    EXPECT_EQ(r.status, 2);
  }
}

TEST(ExitStatus, HelpAndVersionAre0OnStandardOutput) {
  const Result help = RunFilter({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: porone-filter (-i CHARS | -x CHARS | -I FILE | -X FILE)"));
  for (const char* example : {"porone-filter -E cp932 -i ", "porone-filter -x ",
                              "porone-filter -E sjis -I ", "porone-filter -X ",
                              "porone-filter -u "}) {
    EXPECT_NE(help.out.find(example), std::string::npos) << example;
  }
  EXPECT_NE(help.out.find("cp1361 (-i and -x take ASCII only)"), std::string::npos);
  const Result version = RunFilter({"--version"});
  EXPECT_EQ(version.out, "porone-filter (porone) " PORONE_VERSION "\n");
  EXPECT_EQ(version.status, 0);
}

TEST_F(WithFiles, AReaderThatStopsEarlyEndsTheRunQuietly) {
  // Far more than a pipe and the program's own buffer hold.
  const std::string big = Write("big.txt", std::string(16 << 20, 'a'));
  testing::FilterChild c = StartFilter({.args = {"-x", "z", big}});
  ::close(c.in);
  char one;
  ASSERT_EQ(::read(c.out, &one, 1), 1);
  EXPECT_EQ(one, 'a');
  ::close(c.out);
  std::string err;
  char block[4096];
  ssize_t n;
  while ((n = ::read(c.err, block, sizeof block)) > 0) err.append(block, n);
  ::close(c.err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(WaitForFilter(c.pid), 0);
}

// あいう in UTF-8.
const std::string kAiu = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86";

TEST(LocaleWithoutCharset, TakesTheCommandLineAndTheInputAsUtf8) {
  struct Case {
    const char* lang;
    const char* lcAll;
  } cases[] = {{"", "C"}, {"", "POSIX"}, {"C", ""}, {"", ""},
               // Not installed here: setlocale leaves the C locale.
               {"ja_JP.UTF-8", ""}, {"", "xx_YY.UTF-8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LANG=") + c.lang + " LC_ALL=" + c.lcAll);
    FilterRun run;
    run.args = {"-x", "\xE3\x81\x84"};  // い
    run.input = kAiu;
    run.env = LocaleEnv(c.lang, c.lcAll);
    const Result r = RunFilter(run);
    EXPECT_EQ(r.out, "\xE3\x81\x82\xE3\x81\x86");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Cp932Controls, TheEndOfFileMarkIsRemovedAndNothingElse) {
  // ^Z, FS and DEL stand as they are in Windows' code page 932.
  const Result r = RunFilter({"-E", "cp932", "-x", "\x1A"}, "a\x1A" "b\x1C" "c\x7F" "d");
  EXPECT_EQ(r.out, "ab\x1C" "c\x7F" "d");
  EXPECT_EQ(r.status, 0);
  const Result rest = RunFilter({"-E", "sjis", "-i", "\x1C\x7F\xC2\x80\xEF\xA3\xB0\xEF\xA3\xB3"},
                                "a\x1A\x1C\x7F\x80\xA0\xFD\xFF");
  EXPECT_EQ(rest.out, "\x1C\x7F\x80\xA0\xFF");
  EXPECT_EQ(rest.err, "");
  EXPECT_EQ(rest.status, 0);
}

TEST_F(WithFiles, AListFromStandardInputFiltersTheNamedFiles) {
  const std::string f = Write("f.txt", "abc\n");
  const Result r = RunFilter({"-X", "-", f}, "b\n");
  EXPECT_EQ(r.out, "ac\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const Result include = RunFilter({"--include-file=-", f, f}, "c");
  EXPECT_EQ(include.out, "cc");
  EXPECT_EQ(include.status, 0);
}

// A list saved in another encoding than the text never filters by its raw
// bytes: a UTF-8 list for a CP932 text (、。 read as 縲 and √) is refused
// with the place of its first non-text byte, and read as it is meant with
// --list-encoding.
TEST_F(WithFiles, AListFileInAnotherEncodingIsRefusedOrConverted) {
  const std::string stop = Write("stop.txt", "\xE3\x80\x81\xE3\x80\x82\n");
  const std::string text = "\x81\xE3\xE3\x80\x81\x41\x81\x42";  // √縲、。 in CP932
  const std::string refused =
      "porone-filter: the list file " + stop +
      " is not cp932 text: byte 0x82 at position 6 (line 1); it is valid UTF-8: "
      "read it with --list-encoding=utf-8\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"-E", "cp932", "-X", stop}, text, "", refused, 2},
      {{"-E", "cp932", "-j", "8", "-I", stop}, text, "", refused, 2},
      {{"-E", "cp932", "-X", "-", PathOf("absent.txt")}, "\x82\x0A", "",
       "porone-filter: the list file standard input is not cp932 text: byte 0x82 at "
       "position 1 (line 1)\n",
       2},
      {{"-E", "cp932", "--list-encoding=utf-8", "-X", stop}, text, "\x81\xE3\xE3\x80", "", 0},
      {{"-E", "cp932", "--list-encoding", "utf-8", "-I", stop}, text, "\x81\x41\x81\x42", "", 0},
      {{"--list-encoding=cp932", "-X", Write("sjis.txt", "\x95\x5C")}, "\xE8\xA1\xA8\\", "\\", "", 0},
      {{"--list-encoding=klingon", "-X", stop}, "", "",
       "porone-filter: unknown encoding 'klingon'\n" + kUsageHint, 2},
      {{"--list-encoding=utf-8", "-x", "a"}, "", "",
       "porone-filter: --list-encoding goes with -I or -X\n" + kUsageHint, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = RunFilter(c.args, c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// `text` converted by glibc's iconv(3) from one encoding to another, an
// independent table; empty where it fails.
std::string Iconv(const char* from, const char* to, std::string_view text) {
  const iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  char* o = out.data();
  std::size_t inLeft = text.size(), outLeft = out.size();
  const std::size_t r = ::iconv(cd, &in, &inLeft, &o, &outLeft);
  ::iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - outLeft);
  return out;
}

// EUC-JP, as Unix systems and Debian's own dictionaries write Japanese: a
// text filtered as EUC-JP gives, character for character, what the same
// text gives in UTF-8, on one thread and on eight (the text crosses many
// chunks), keeping, removing, by class and with -u.
TEST_F(WithFiles, EucJpTextFiltersAsTheSameTextInUtf8) {
  // 教育漢字は学年別に、ひらがな・カタカナと共に学ぶ。ｶﾀｶﾅ 丂 №1 ABC\ CR LF
  const std::string line =
      "\xE6\x95\x99\xE8\x82\xB2\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xAF\xE5\xAD\xA6"
      "\xE5\xB9\xB4\xE5\x88\xA5\xE3\x81\xAB\xE3\x80\x81\xE3\x81\xB2\xE3\x82\x89"
      "\xE3\x81\x8C\xE3\x81\xAA\xE3\x83\xBB\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB"
      "\xE3\x83\x8A\xE3\x81\xA8\xE5\x85\xB1\xE3\x81\xAB\xE5\xAD\xA6\xE3\x81\xB6"
      "\xE3\x80\x82\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85 \xE4\xB8\x82 "
      "\xE2\x84\x96" "1 ABC\\\r\n";
  std::string utf8;
  for (int k = 0; k < 6000; ++k) utf8 += line;
  const std::string euc = Iconv("UTF-8", "EUC-JP", utf8);
  ASSERT_FALSE(euc.empty());
  ASSERT_NE(euc.find("\x8F\xB0\xA1"), std::string::npos);  // 丂, three bytes
  const std::string utf8File = Write("text.utf8", utf8);
  const std::string eucFile = Write("text.euc", euc);
  const std::vector<std::vector<std::string>> jobs = {
      {"-x", "\xE3\x80\x81\xE3\x80\x82\xEF\xBD\xB6\xE4\xB8\x82"},  // 、。ｶ丂
      {"-i", "\xE5\xAD\xA6\xE3\x81\xB2\xEF\xBE\x85\xE2\x84\x96\r\n"},  // 学ひﾅ№ CR LF
      {"--include-class=han"},
      {"--exclude-class=hiragana,katakana,halfwidth-kana,symbols,spaces"},
      {"-u", "-x", "\r\n"},
  };
  for (const std::vector<std::string>& job : jobs) {
    for (const char* threads : {"1", "8"}) {
      SCOPED_TRACE(::testing::PrintToString(job) + " -j " + threads);
      std::vector<std::string> args = {"-j", threads};
      args.insert(args.end(), job.begin(), job.end());
      std::vector<std::string> inEuc = args, inUtf8 = args;
      inEuc.insert(inEuc.end(), {"-E", "euc-jp", eucFile});
      inUtf8.insert(inUtf8.end(), {"-E", "utf-8", utf8File});
      const Result e = RunFilter(inEuc);
      const Result u = RunFilter(inUtf8);
      EXPECT_EQ(e.err, "");
      EXPECT_EQ(e.status, 0);
      EXPECT_EQ(u.status, 0);
      EXPECT_FALSE(u.out.empty());
      EXPECT_TRUE(Iconv("EUC-JP", "UTF-8", e.out) == u.out) << e.out.size() << " bytes";
    }
  }
}

// Debian's kanjidic, EUC-JP as shipped: the kanji of the first grade, each
// once, are those of the class, as on the same file in UTF-8.
TEST_F(WithFiles, DebiansKanjidicIsFilteredAsEucJp) {
  const char* const kanjidic = "/usr/share/edict/kanjidic";
  std::ifstream in(kanjidic, std::ios::binary);
  if (!in) GTEST_SKIP() << "no " << kanjidic << " (scripts/install-deps.sh installs kanjidic)";
  const std::string euc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string utf8File = Write("kanjidic.utf8", Iconv("EUC-JP", "UTF-8", euc));
  const Result e = RunFilter({"-E", "euc-jp", "-u", "--include-class=kyoiku-1", kanjidic});
  const Result e8 = RunFilter({"-E", "euc-jp", "-j", "8", "-x", "\xE4\xB8\x80", kanjidic});
  const Result e1 = RunFilter({"-E", "euc-jp", "-j", "1", "-x", "\xE4\xB8\x80", kanjidic});
  const Result u = RunFilter({"-E", "utf-8", "-u", "--include-class=kyoiku-1", utf8File});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(Iconv("EUC-JP", "UTF-8", e.out), u.out);
  EXPECT_EQ(u.out.size(), 80u * 3);  // the 80 kanji of the first grade
  // 一 (B0EC) removed wherever it is a character, and nowhere else.
  EXPECT_TRUE(e1.out == PlainScan(euc, "\xB0\xEC", FilterMode::Exclude, kCodePageEucJp));
  EXPECT_LT(e1.out.size(), euc.size());
  EXPECT_TRUE(e8.out == e1.out);
}

TEST(ExitStatus, OtherNamesOfTheCodePagesAreAccepted) {
  for (const char* name : {"ms932", "cp65001"}) {
    SCOPED_TRACE(name);
    const Result r = RunFilter({"-E", name, "-x", "\xE8\xA1\xA8"},  // 表
                               std::string_view(name) == "ms932"
                                   ? "\x95\x5C\\" : "\xE8\xA1\xA8\\");
    EXPECT_EQ(r.out, "\\");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// Reads what the child writes until `wanted` bytes have come or it ends,
// waiting at most ten seconds for the next bytes: nothing here waits for
// ever on a program that hangs.
std::string ReadAtLeast(int fd, std::size_t wanted) {
  std::string text;
  while (text.size() < wanted) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) != 1) break;
    char block[65536];
    const ssize_t n = ::read(fd, block, std::min(sizeof block, wanted - text.size()));
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  return text;
}

// The exit status of a child that ends within ten seconds, or -1.
int WaitAtMostTenSeconds(pid_t pid, int feedFd) {
  for (int tries = 0; tries < 100; ++tries) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // More of the endless input, as yes gives it.
    if (feedFd >= 0) (void)!::write(feedFd, "y\n", 2);
    ::usleep(100'000);
  }
  ::kill(pid, SIGKILL);
  WaitForFilter(pid);
  return -1;
}

// The message about a file that cannot be read comes after all that the
// files before it gave, and before what the files after it give, in one
// pipe that takes both standard output and error, as `2>&1 | less` shows
// them.
TEST_F(WithFiles, AFilesFaultComesAfterTheOutputOfTheFilesBeforeIt) {
  // The final CR of a.txt waits for what follows it until the file's end:
  // it is still pending when the next file fails.
  const std::string a = Write("a.txt", "abc\r");
  const std::string missing = PathOf("missing.txt");
  const std::string b = Write("b.txt", "dba");
  const std::string message =
      "porone-filter: " + missing + ": " + std::strerror(ENOENT) + "\n";
  const struct {
    std::vector<std::string> options;
    std::string before, after;
  } cases[] = {
      {{"-j", "1"}, "ac\r", "da"},
      {{"-j", "8"}, "ac\r", "da"},
      {{"-u"}, "ac\r", "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front());
    FilterRun run;
    run.args = c.options;
    run.args.insert(run.args.end(), {"-x", "b", a, missing, b});
    run.errorToOutput = true;
    const Result r = RunFilter(run);
    EXPECT_EQ(r.out, c.before + message + c.after);
    EXPECT_EQ(r.status, 1);
  }
}

// The reader of the output goes away (| head -c 1) while an input is read:
// the run ends there, quietly and with status 0, and the files after it
// are not looked at, so that a file missing among them says nothing.
TEST_F(WithFiles, AReaderThatHasGoneEndsTheRunBeforeTheNextFile) {
  const std::string big = Write("big.txt", std::string(16 << 20, 'a'));
  const std::string missing = PathOf("missing.txt");
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool fromPipe;  // the input is standard input, a pipe fed here
  } cases[] = {
      {"a file, -j 1", {"-j", "1", "-x", "z", big, missing}, false},
      {"a file, -j 8", {"-j", "8", "-x", "z", big, missing}, false},
      {"a pipe, -j 1", {"-j", "1", "-x", "z", "-", missing}, true},
      {"a pipe, -j 8", {"-j", "8", "-x", "z", "-", missing}, true},
      {"a pipe, -u", {"-u", "-x", "z", "-", missing}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FilterChild child = StartFilter({.args = c.args});
    if (c.fromPipe) {
      ASSERT_EQ(::write(child.in, "ab\nyyyy", 7), 7);
    } else {
      ::close(child.in);
      child.in = -1;
    }
    char one = 0;
    ASSERT_EQ(::read(child.out, &one, 1), 1);
    EXPECT_EQ(one, 'a');
    ::close(child.out);
    // A pipe goes on giving input, as yes does, until the child ends.
    EXPECT_EQ(WaitAtMostTenSeconds(child.pid, child.in), 0);
    if (child.in >= 0) ::close(child.in);
    std::string err;
    char block[4096];
    ssize_t n;
    while ((n = ::read(child.err, block, sizeof block)) > 0) err.append(block, n);
    ::close(child.err);
    EXPECT_EQ(err, "");
  }
}

TEST(Unique, ShowsANewCharacterAtOnceAndEndsWhenTheReaderGoes) {
  testing::FilterChild c = StartFilter({.args = {"-u", "-x", "a"}});
  ::close(c.err);
  // The input stays open: what -u found must not wait for more.
  ASSERT_EQ(::write(c.in, "yy\nyyyy", 7), 7);
  EXPECT_EQ(ReadAtLeast(c.out, 2), "y\n");
  ASSERT_EQ(::write(c.in, "byyyy", 5), 5);
  EXPECT_EQ(ReadAtLeast(c.out, 1), "b");
  // The reader goes away while the input repeats what has been seen.
  ::close(c.out);
  EXPECT_EQ(WaitAtMostTenSeconds(c.pid, c.in), 0);
  ::close(c.in);
}

// A line that has arrived is written before the next one comes, on every
// path: only a unit the next bytes could still make longer (a final CR,
// the first bytes of a character) waits for them. Each step waits for its
// output (up to ten seconds) before the next input is sent.
TEST(Streams, ALineThatHasArrivedIsWrittenBeforeTheNextOne) {
  struct Case {
    std::vector<std::string> options;
    std::string second;  // what ア "line2" CR gives
  };
  const Case cases[] = {
      {{}, "\xE3\x82\xA2line2"},
      {{"-j", "1"}, "\xE3\x82\xA2line2"},
      {{"-j", "4"}, "\xE3\x82\xA2line2"},
      {{"-u"}, "\xE3\x82\xA2" "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-E", "utf-8", "-x", "X"});
    testing::FilterChild child = StartFilter({.args = args});
    ::close(child.err);
    ASSERT_EQ(::write(child.in, "line1\n", 6), 6);
    EXPECT_EQ(ReadAtLeast(child.out, 6), "line1\n");
    // ア, then a line whose CR may yet be a CR LF; then its LF and the
    // first two bytes of ア again.
    ASSERT_EQ(::write(child.in, "\xE3\x82\xA2line2\r", 9), 9);
    EXPECT_EQ(ReadAtLeast(child.out, c.second.size()), c.second);
    ASSERT_EQ(::write(child.in, "\n\xE3\x82", 3), 3);
    EXPECT_EQ(ReadAtLeast(child.out, 2), "\r\n");
    ASSERT_EQ(::write(child.in, "\xA2", 1), 1);
    ::close(child.in);
    EXPECT_EQ(ReadAtLeast(child.out, 3), c.options == std::vector<std::string>{"-u"}
                                             ? ""
                                             : "\xE3\x82\xA2");
    ::close(child.out);
    EXPECT_EQ(WaitForFilter(child.pid), 0);
  }
}

// Standard input as some parents leave it: a pipe set to O_NONBLOCK, so
// that a read finds nothing yet (EAGAIN) where it would have waited. Each
// way of reading waits for the rest as a blocking read would.
TEST(NonBlockingInput, IsWaitedForOnEveryPath) {
  const struct {
    std::vector<std::string> args;
    std::string first, second;  // written one after the other
    std::string expected;
  } cases[] = {
      {{"-j", "1", "-x", "z"}, "abcz\n", "defz\n", "abc\ndef\n"},
      {{"-j", "8", "-x", "z"}, "abcz\n", "defz\n", "abc\ndef\n"},
      {{"-u", "-x", "z"}, "abcz\n", "dea\n", "abc\nde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + c.args[1]);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
    testing::FilterChild child = StartFilter({.args = c.args, .inputFd = p[0]});
    ::close(p[0]);
    ASSERT_EQ(::write(p[1], c.first.data(), c.first.size()), static_cast<ssize_t>(c.first.size()));
    // Once the first piece is out, the program has read it and found the
    // pipe empty.
    std::string out = ReadAtLeast(child.out, 1);
    ASSERT_EQ(::write(p[1], c.second.data(), c.second.size()), static_cast<ssize_t>(c.second.size()));
    ::close(p[1]);
    out += ReadAtLeast(child.out, 1 << 20);
    ::close(child.out);
    std::string err = ReadAtLeast(child.err, 1 << 20);
    ::close(child.err);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(err, "");
    EXPECT_EQ(WaitForFilter(child.pid), 0);
  }
}

// A standard output left non-blocking: the pipe fills faster than it is
// read, and a write that finds it full (EAGAIN) waits for room instead of
// ending the run.
TEST_F(WithFiles, ANonBlockingStandardOutputIsWaitedFor) {
  const std::string text(4 << 20, 'a');
  const std::string file = Write("big.txt", text);
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    testing::FilterChild child =
        StartFilter({.args = {"-j", threads, "-x", "z", file}, .outputFd = p[1]});
    ::close(p[1]);
    if (child.in >= 0) ::close(child.in);
    const std::string out = ReadAtLeast(p[0], text.size() + 1);
    ::close(p[0]);
    const std::string err = ReadAtLeast(child.err, 1 << 20);
    ::close(child.err);
    EXPECT_TRUE(out == text) << out.size() << " bytes of " << text.size();
    EXPECT_EQ(err, "");
    EXPECT_EQ(WaitForFilter(child.pid), 0);
  }
}

TEST_F(WithFiles, ANonBlockingStandardInputGivesTheWholeList) {
  const std::string file = Write("f.txt", "abcd");
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(p[0], F_SETFL, O_NONBLOCK), 0);
  testing::FilterChild child = StartFilter({.args = {"-X", "-", file}, .inputFd = p[0]});
  ASSERT_EQ(::write(p[1], "b", 1), 1);
  // The program has taken the first piece of the list when the pipe is
  // empty again; the rest comes after.
  for (int n = 1, tries = 0; n > 0 && tries < 10'000; ++tries) {
    if (::ioctl(p[0], FIONREAD, &n) != 0) break;
    if (n > 0) ::usleep(1'000);
  }
  ::close(p[0]);
  ASSERT_EQ(::write(p[1], "c\n", 2), 2);
  ::close(p[1]);
  const std::string out = ReadAtLeast(child.out, 1 << 20);
  ::close(child.out);
  const std::string err = ReadAtLeast(child.err, 1 << 20);
  ::close(child.err);
  EXPECT_EQ(out, "ad");
  EXPECT_EQ(err, "");
  EXPECT_EQ(WaitForFilter(child.pid), 0);
}

// Standard output is one of the inputs, as in `porone-filter f >> f`:
// reading it on would read what is being written, and the file would grow
// until the disk is full. Such an input is named and left alone, the
// others are filtered, and the status is 1. Written over in place from
// where it is read (1<> f), it reads nothing written, so it is filtered.
TEST_F(WithFiles, AnInputThatIsTheOutputItselfIsNamedAndSkipped) {
  // Over a few chunks of the size the test sets, so that -j 8 runs on
  // threads.
  std::string text;
  for (int k = 0; k < 12; ++k) text += "abcz\n";
  std::string noZ = text;
  std::erase(noZ, 'z');
  const std::string f = PathOf("f.txt");
  const std::string a = Write("a.txt", "XYz");
  const std::string b = Write("b.txt", "zW");
  const std::string isOutput = "porone-filter: " + f + ": input file is output file\n";
  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    bool fromStandardInput;  // f is standard input too
    bool append;             // >> f; else 1<> f
    std::string fileAfter;
    std::string err;
    int status;
    std::string fileAfterUnique = {};  // where -u leaves another
  };
  const Case cases[] = {
      {"f >> f", {f}, false, true, text, isOutput, 1},
      {"a f b >> f", {a, f, b}, false, true, text + "XYW", isOutput, 1},
      {"f f >> f", {f, f}, false, true, text, isOutput + isOutput, 1},
      {"< f >> f", {}, true, true, text,
       "porone-filter: standard input: input file is output file\n", 1},
      {"a f 1<> f", {a, f}, false, false, "XY" + text.substr(2), isOutput, 1},
      // In place: what is written lies behind what has been read.
      {"f 1<> f", {f}, false, false, noZ + text.substr(noZ.size()), "", 0,
       "abc\n" + text.substr(4)},
  };
  // Should a run feed on its own output after all, it ends at a megabyte
  // (SIGXFSZ) instead of filling the disk.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  for (const std::string options : {"-j1", "-j8", "-u"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(options + " " + c.what);
      Write("f.txt", text);
      const int out = ::open(f.c_str(), O_CLOEXEC | (c.append ? O_WRONLY | O_APPEND : O_RDWR));
      ASSERT_GE(out, 0);
      const int in = c.fromStandardInput ? ::open(f.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      FilterRun run;
      run.args = {options, "-x", "z"};
      run.args.insert(run.args.end(), c.inputs.begin(), c.inputs.end());
      run.outputFd = out;
      run.inputFd = in;
      run.env = {"PORONE_FILTER_CHUNK_FOR_TESTS=8"};
      run.timeoutSeconds = 20;
      const Result r = RunFilter(run);
      ::close(out);
      if (in >= 0) ::close(in);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.status, c.status);
      std::ifstream after(f, std::ios::binary);
      const std::string now{std::istreambuf_iterator<char>(after), {}};
      const bool unique = options == "-u" && !c.fileAfterUnique.empty();
      const std::string& expected = unique ? c.fileAfterUnique : c.fileAfter;
      // A file that grew is shown by its size and its start only.
      EXPECT_TRUE(now == expected) << now.size() << " bytes, not " << expected.size() << ": "
                                   << ::testing::PrintToString(now.substr(0, 80));
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
}

// The peak resident memory of a running process, in KiB, as its own
// address space has known it since it started.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(Unique, MemoryStaysBoundedOnEveryLongUnit) {
  // Every four-byte character, the longest unit, then every three-byte
  // one: over a million distinct units in 4.4 MB, every one of which -u
  // prints.
  std::string text;
  for (char32_t c = 0x10000; c <= 0x10FFFF; ++c) {
    AppendUtf8(c, text);
  }
  for (char32_t c = 0x800; c <= 0xFFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) AppendUtf8(c, text);
  }
  testing::FilterChild c = StartFilter({.args = {"-u", "-E", "utf-8", "-x", "z"}});
  ::close(c.err);
  std::thread feed([&] {
    for (std::size_t written = 0; written < text.size();) {
      const ssize_t n = ::write(c.in, text.data() + written, text.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
  });
  // All but the last unit, which waits for the end of the input, has come
  // out: the program has seen every unit and is still running.
  std::string out = ReadAtLeast(c.out, text.size() - 5);
  const long peak = PeakKiB(c.pid);
  feed.join();
  ::close(c.in);
  out += ReadAtLeast(c.out, text.size() - out.size());
  ::close(c.out);
  EXPECT_EQ(WaitForFilter(c.pid), 0);
  EXPECT_TRUE(out == text) << out.size() << " bytes of " << text.size();
  // The shared libraries alone are about 5 MB; the units seen take 0.15 MB.
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 16 * 1024) << "peak KiB";
}

// --- how listed characters become bytes

TEST_F(WithFiles, AListedCharacterIsEachOfItsForms) {
  // 增 as ED81 and FA9D, ∵ as 81E6, 879A and FA5B, 表 once, in CP932.
  const std::string text = "\xED\x81\xFA\x9D" "a" "\x81\xE6\x87\x9A\xFA\x5B\x95\x5C";
  const std::string list = Write("list.txt", "\xFA\x9D\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string expected;
  } cases[] = {
      {{"-E", "cp932", "-x", "增∵"}, text, "a\x95\x5C"},
      {{"-E", "cp932", "-i", "增∵"}, text, "\xED\x81\xFA\x9D\x81\xE6\x87\x9A\xFA\x5B"},
      {{"-j", "1", "-E", "cp932", "-x", "增"}, text, "a\x81\xE6\x87\x9A\xFA\x5B\x95\x5C"},
      // A list file is taken byte for byte: only FA9D.
      {{"-E", "cp932", "-X", list}, text, "\xED\x81" "a\x81\xE6\x87\x9A\xFA\x5B\x95\x5C"},
      // -u prints distinct units: each form once.
      {{"-u", "-E", "cp932", "-x", "a"}, text + text,
       "\xED\x81\xFA\x9D\x81\xE6\x87\x9A\xFA\x5B\x95\x5C"},
      // A class takes every form of its members: 德 (ED9E, FABA) is
      // jinmeiyō, ≒ (81E0, 8790) is in no kanji class.
      {{"-E", "cp932", "--include-class=jinmeiyo"}, "\xED\x9E\x81\xE0\xFA\xBA\x87\x90",
       "\xED\x9E\xFA\xBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    testing::FilterRun run;
    run.args = c.args;
    run.input = c.input;
    run.env = {"LC_ALL=C.UTF-8"};
    const testing::FilterResult r = testing::RunFilter(run);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected);
  }
}

// --- started with a standard descriptor closed, as cron jobs, daemons and
// CI steps may start it: what it opens must never take the number, and
// reading a closed input or writing a closed output fails with a message.

// Over two chunks, so that -j 8 takes the threaded path; 524,300 bytes
// are written in pieces of multiples of 8 bytes.
const std::string kLong = std::string(524'288, 'b') + "a" + std::string(11, 'b');
const std::string kLongFiltered = std::string(524'299, 'b');

const std::string kBadFd = std::strerror(EBADF);

class ClosedDescriptor : public WithFiles, public ::testing::WithParamInterface<const char*> {
 protected:
  testing::FilterResult Run(std::vector<std::string> args, std::vector<int> closed,
                            int inputFd = -1, std::string input = {}) {
    args.insert(args.begin(), {"-j", GetParam()});
    testing::FilterRun run;
    run.args = std::move(args);
    run.input = std::move(input);
    run.inputFd = inputFd;
    run.closed = std::move(closed);
    run.timeoutSeconds = 20;
    return testing::RunFilter(run);
  }
};

TEST_P(ClosedDescriptor, StandardInputIsReportedNeverWaitedFor) {
  const testing::FilterResult r = Run({"-x", "a"}, {0});
  EXPECT_FALSE(r.hung());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "porone-filter: standard input: " + kBadFd + "\n");
  EXPECT_EQ(r.status, 1);

  // Named files are read as ever, and "-" fails after them.
  const std::string file = Write("long.txt", kLong);
  const testing::FilterResult named = Run({"-x", "a", file, "-", file}, {0});
  EXPECT_EQ(named.out, kLongFiltered + kLongFiltered);
  EXPECT_EQ(named.err, "porone-filter: standard input: " + kBadFd + "\n");
  EXPECT_EQ(named.status, 1);
}

TEST_P(ClosedDescriptor, StandardOutputFailsTheRunWithAMessage) {
  const std::string file = Write("long.txt", kLong);
  const testing::MemoryFile input(kLong);
  const testing::MemoryFile small("abc");
  for (const auto& [what, args, fd] :
       {std::tuple{"standard input", std::vector<std::string>{"-x", "a"}, input.fd()},
        std::tuple{"a named file", std::vector<std::string>{"-x", "a", file}, -1},
        std::tuple{"a short text", std::vector<std::string>{"-x", "a"}, small.fd()},
        std::tuple{"--help", std::vector<std::string>{"--help"}, -1}}) {
    SCOPED_TRACE(what);
    ::lseek(fd, 0, SEEK_SET);
    const testing::FilterResult r = Run(args, {1}, fd);
    EXPECT_FALSE(r.hung());
    EXPECT_EQ(r.err, "porone-filter: standard output: " + kBadFd + "\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST_P(ClosedDescriptor, StandardErrorLosesTheMessagesButNothingElse) {
  // A message written after the threads have started, then an input that
  // is neither a regular file nor standard input: a named pipe.
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::thread writer([&] {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 2000; ++tries) {
      fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) ::usleep(10'000);  // ENXIO: not opened for reading yet
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    for (std::size_t done = 0; done < kLong.size();) {
      const ssize_t n = ::write(fd, kLong.data() + done, kLong.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  const testing::FilterResult r =
      Run({"-x", "a", "-", PathOf("missing.txt"), fifo}, {2}, -1, kLong);
  writer.join();
  EXPECT_FALSE(r.hung());
  EXPECT_EQ(r.out.size(), 2 * kLongFiltered.size());
  EXPECT_TRUE(r.out == kLongFiltered + kLongFiltered);
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(OneAndEightThreads, ClosedDescriptor, ::testing::Values("1", "8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("j") + info.param;
                         });

}  // namespace
}  // namespace porone
