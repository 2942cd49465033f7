// porone-filter as a user runs it: a child process with arguments, standard
// input, output and error, and an exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/default_texts.h"
#include "support/plain_scan.h"

extern char** environ;

namespace porone {
namespace {

using testing::PlainScan;


struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input, to write to
  int out = -1;  // its standard output, to read from
  int err = -1;  // its standard error, to read from
};

// Starts porone-filter with `args`. Its standard output goes to `outFd`
// when one is given, else to a pipe.
Child Start(const std::vector<std::string>& args, int outFd = -1) {
  // A child that ends before taking all its input must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outFd >= 0 ? outFd : out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  std::string program = PORONE_FILTER_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  const int spawned = posix_spawn(&c.pid, program.c_str(), &actions, nullptr,
                                  argv.data(), environ);
  EXPECT_EQ(spawned, 0) << std::strerror(spawned);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  c.in = in[1];
  c.out = out[0];
  c.err = err[0];
  return c;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

struct Result {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs porone-filter to its end, feeding `input` and collecting what it
// writes, all at once so that no pipe fills up and stalls it.
Result RunFilter(const std::vector<std::string>& args, std::string_view input = {},
           int outFd = -1) {
  Child c = Start(args, outFd);
  Result r;
  std::size_t written = 0;
  if (input.empty()) {
    ::close(c.in);
    c.in = -1;
  }
  while (c.in >= 0 || c.out >= 0 || c.err >= 0) {
    pollfd fds[3] = {{c.in, POLLOUT, 0}, {c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::write(c.in, input.data() + written,
                                std::min<std::size_t>(input.size() - written, 65536));
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        ::close(c.in);
        c.in = -1;
      }
    }
    for (int k = 1; k < 3; ++k) {
      if (fds[k].revents == 0) continue;
      int& fd = k == 1 ? c.out : c.err;
      std::string& text = k == 1 ? r.out : r.err;
      char block[65536];
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n > 0) {
        text.append(block, static_cast<std::size_t>(n));
      } else {
        ::close(fd);
        fd = -1;
      }
    }
  }
  r.status = Wait(c.pid);
  return r;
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
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "porone-cli.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, std::string_view bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    return path.string();
  }
  std::string PathOf(const std::string& name) { return (dir_ / name).string(); }

  std::filesystem::path dir_;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + ::testing::PrintToString(c.list));
    const std::string list = Write("list.txt", c.list);
    const Result r = RunFilter({"-E", "cp932", c.option, list}, *c.source);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.status, 0);
  }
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
  EXPECT_EQ(r.err, "");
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
  const Result r = RunFilter({"-x", "b", a, missing, dir_.string(), b});
  EXPECT_EQ(r.out, "acca");
  EXPECT_EQ(r.err, "porone-filter: " + missing + ": " + std::strerror(ENOENT) +
                       "\nporone-filter: " + dir_.string() + ": " +
                       std::strerror(EISDIR) + "\n");
  EXPECT_EQ(r.status, 1);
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
  const Result r = RunFilter({"-x", "z"}, "abc", full);
  ::close(full);
  EXPECT_EQ(r.err, std::string("porone-filter: standard output: ") +
                       std::strerror(ENOSPC) + "\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ExitStatus, UsageErrorsAre2WithAHintToHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "one of -i, -x, -I and -X is needed"},
      {{"-i", "a", "-X", "list"}, "only one of -i, -x, -I and -X may be given"},
      {{"-i", "a", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-i", "a", "-Z"}, "unknown option '-Z'"},
      {{"-i", "a", "-E", "euc-jp"}, "unknown encoding 'euc-jp'"},
      {{"-i", "a", "--encoding=klingon"}, "unknown encoding 'klingon'"},
      {{"-x"}, "option '-x' needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = RunFilter(c.args, "abc");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "porone-filter: " + c.message + "\n" + kUsageHint);
    EXPECT_EQ(r.status, 2);
  }
}

TEST(ExitStatus, ACharacterTheInputCannotHoldIs2AndNamed) {
  // 한 (U+D55C) has no place in code page 932; nothing is filtered.
  const Result r = RunFilter({"-E", "cp932", "-i", "a\xED\x95\x9C"}, "abc");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "porone-filter: the character \"\xED\x95\x9C\" (U+D55C) cannot be "
            "written in cp932\n");
  EXPECT_EQ(r.status, 2);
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
  const Result version = RunFilter({"--version"});
  EXPECT_EQ(version.out, "porone-filter (porone) " PORONE_VERSION "\n");
  EXPECT_EQ(version.status, 0);
}

TEST_F(WithFiles, AReaderThatStopsEarlyEndsTheRunQuietly) {
  // Far more than a pipe and the program's own buffer hold.
  const std::string big = Write("big.txt", std::string(16 << 20, 'a'));
  Child c = Start({"-x", "z", big});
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
  EXPECT_EQ(Wait(c.pid), 0);
}

}  // namespace
}  // namespace porone
