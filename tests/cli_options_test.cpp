// The command line of porone-filter (cli/options.h).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "options.h"
#include "porone/char_classes.h"

namespace porone::cli {
namespace {

// Runs command lines through ParseArguments and checks which of two outcomes comes back: the
// Options they stand for, or a Fault with its message. Each line is a table row given without the
// program's name, so an empty row means that no arguments were typed. ParsesAs compares the fields
// of the Options, Rejects compares the Fault's text, status and hint, and a last test covers the
// options that ask for information instead of filtering. Since the result is a variant, each test
// checks which alternative it holds before reading it.
OrFault<Options> Parse(std::vector<const char*> args) {
  return ParseArguments(args);
}

// One accepted command line and the Options expected of it. The last two fields have defaults so
// that rows without classes or threads can leave them out; a new field placed before them would
// have to be filled in by every row.
struct ParseCase {
  std::vector<const char*> args;
  FilterMode mode;
  ListFrom from;
  // Holds the characters themselves when `from` is Chars and the name of the list's file when it
  // is File; "-" is then kept as it was typed.
  std::string list;
  // Stays empty when no encoding is given, which differs from an empty name.
  std::optional<std::string> encoding;
  bool unique;
  std::vector<std::string> files;
  std::vector<std::string> classes = {};
  // 0 stands for a line without -j; it can't be mistaken for a request, since "-j 0" is rejected.
  unsigned threads = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. The brackets make an empty argument visible: -i "" prints as [-i][].
void PrintTo(const ParseCase& c, std::ostream* os) {
  for (const char* a : c.args) *os << '[' << a << ']';
}

class ParsesAs : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsesAs, TheOptionsGiven) {
  const ParseCase& c = GetParam();
  const auto parsed = Parse(c.args);
  // The message after << is evaluated only when the check fails, which is when the variant holds a
  // Fault; at other times that std::get would throw.
  ASSERT_TRUE(std::holds_alternative<Options>(parsed))
      << std::get<Fault>(parsed).message;
  const Options& o = std::get<Options>(parsed);
  EXPECT_EQ(o.action, Options::Action::Filter);
  EXPECT_EQ(o.mode, c.mode);
  EXPECT_EQ(o.listFrom, c.from);
  EXPECT_EQ(o.list, c.list);
  EXPECT_EQ(o.encoding, c.encoding);
  EXPECT_EQ(o.unique, c.unique);
  EXPECT_EQ(o.files, c.files);
  EXPECT_EQ(o.classes, c.classes);
  EXPECT_EQ(o.threads, c.threads);
}

using Files = std::vector<std::string>;
// Short names that keep a row of the table on one line.
constexpr auto In = FilterMode::Include;
constexpr auto Ex = FilterMode::Exclude;

// The rows pin down how arguments are split. In "-ui ab" the flag u is followed by i, which takes
// the next argument, while "-uj1" takes the rest of its own. A long option is cut at its first
// "=", so --exclude=x=y has the list "x=y". An option that needs a value takes even "-x" or an
// empty string. File names may stand before or after options, and after "--" everything is a file
// name.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParsesAs,
    ::testing::Values(
        ParseCase{{"-i", "abc", "f"}, In, ListFrom::Chars, "abc", {}, false, Files{"f"}},
        ParseCase{{"--exclude=x=y"}, Ex, ListFrom::Chars, "x=y", {}, false, Files{}},
        ParseCase{{"--include-file", "l.txt", "-", "g"}, In, ListFrom::File, "l.txt", {}, false, Files{"-", "g"}},
        ParseCase{{"-Xstop", "-E", "cp932"}, Ex, ListFrom::File, "stop", "cp932", false, Files{}},
        ParseCase{{"--exclude-file=s", "--encoding=sjis", "--unique"}, Ex, ListFrom::File, "s", "sjis", true, Files{}},
        ParseCase{{"-ui", "ab"}, In, ListFrom::Chars, "ab", {}, true, Files{}},
        ParseCase{{"a.txt", "-x", "a", "b.txt"}, Ex, ListFrom::Chars, "a", {}, false, Files{"a.txt", "b.txt"}},
        ParseCase{{"-x", "a", "--", "-i", "--help"}, Ex, ListFrom::Chars, "a", {}, false, Files{"-i", "--help"}},
        ParseCase{{"-i", "-x"}, In, ListFrom::Chars, "-x", {}, false, Files{}},
        ParseCase{{"-i", ""}, In, ListFrom::Chars, "", {}, false, Files{}},
        ParseCase{{"-X", "-", "a.txt"}, Ex, ListFrom::File, "-", {}, false, Files{"a.txt"}},
        ParseCase{{"-I-", "a", "b"}, In, ListFrom::File, "-", {}, false, Files{"a", "b"}},
        ParseCase{{"-j", "8", "-x", "a"}, Ex, ListFrom::Chars, "a", {}, false, Files{}, {}, 8},
        ParseCase{{"--threads=256", "-uj1", "-x", "a"}, Ex, ListFrom::Chars, "a", {}, true, Files{}, {}, 1},
        // Classes stand alone or join the list of their own mode.
        ParseCase{{"--include-class=joyo"}, In, ListFrom::Chars, "", {}, false, Files{}, {"joyo"}},
        ParseCase{{"--exclude-class", "hiragana,katakana"}, Ex, ListFrom::Chars, "", {}, false,
                  Files{}, {"hiragana", "katakana"}},
        ParseCase{{"--include-class=jis1", "-i", "a"}, In, ListFrom::Chars, "a", {}, false, Files{},
                  {"jis1"}},
        ParseCase{{"-X", "stop", "--exclude-class=spaces"}, Ex, ListFrom::File, "stop", {}, false,
                  Files{}, {"spaces"}},
        ParseCase{{"--include-class=joyo", "-I", "l", "--include-class=jis1,jis2"}, In,
                  ListFrom::File, "l", {}, false, Files{}, {"joyo", "jis1", "jis2"}},
        // Names as --list-classes prints them, spaces around the commas.
        ParseCase{{"--exclude-class=joyo, Hiragana ,教育漢字3年"}, Ex, ListFrom::Chars, "", {}, false,
                  Files{}, {"joyo", "hiragana", "kyoiku-3"}}));

// One rejected command line and the whole message expected, compared exactly and not as a part.
struct FaultCase {
  std::vector<const char*> args;
  std::string message;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.message; }

// Expected both when "-" is among the files and when no file is named, since standard input is
// then what would be filtered.
const char* const kBothStandardInput =
    "the list is read from standard input (-I - or -X -), so name the "
    "files to filter: standard input cannot also be one of them";

const char* const kMixedClasses =
    "--include-class goes with -i or -I, --exclude-class with -x or -X";

// "unknown class 'NAME'; the classes are hiragana, katakana, …"
std::string UnknownClass(const std::string& name) {
  // Built from CharClasses() so that the expected text follows the table of classes; the separator
  // is left out before the first name only.
  std::string names;
  for (const CharClass& c : CharClasses()) names += (names.empty() ? "" : ", ") + std::string(c.name);
  return "unknown class '" + name + "'; the classes are " + names;
}

class Rejects : public ::testing::TestWithParam<FaultCase> {};

// Every fault of the command line has the usage status and asks for the hint, whatever its
// message.
TEST_P(Rejects, WithAOneLineReason) {
  const FaultCase& c = GetParam();
  const auto parsed = Parse(c.args);
  ASSERT_TRUE(std::holds_alternative<Fault>(parsed));
  const Fault& fault = std::get<Fault>(parsed);
  EXPECT_EQ(fault.message, c.message);
  EXPECT_EQ(fault.status, kExitUsage);
  EXPECT_TRUE(fault.hint);
}

// Where a line has several faults, the row fixes which is reported: "-i a -x b
// --include-class=joyo" gives the message about mixed classes, not the one about a second list. In
// "-uq" only the unknown letter is named, and "--includ" is not taken as short for --include. A
// comma at the end leaves an empty class name, which is unknown like any other.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Rejects,
    ::testing::Values(
        FaultCase{{}, "one of -i, -x, -I and -X is needed"},
        FaultCase{{"file.txt", "-u"}, "one of -i, -x, -I and -X is needed"},
        FaultCase{{"-i", "a", "-x", "b"}, "only one of -i, -x, -I and -X may be given"},
        FaultCase{{"-i", "a", "-i", "b"}, "only one of -i, -x, -I and -X may be given"},
        FaultCase{{"-I", "l", "--exclude=b"}, "only one of -i, -x, -I and -X may be given"},
        FaultCase{{"-q", "-i", "a"}, "unknown option '-q'"},
        FaultCase{{"-uq", "-i", "a"}, "unknown option '-q'"},
        FaultCase{{"--includ=a"}, "unknown option '--includ'"},
        FaultCase{{"-i", "a", "-E"}, "option '-E' needs a value"},
        FaultCase{{"--include"}, "option '--include' needs a value"},
        FaultCase{{"--unique=yes", "-i", "a"}, "option '--unique' takes no value"},
        FaultCase{{"-X", "-"}, kBothStandardInput},
        FaultCase{{"-I", "-", "a", "-"}, kBothStandardInput},
        FaultCase{{"--exclude-file=-", "--", "-"}, kBothStandardInput},
        FaultCase{{"-x", "a", "-j", "0"}, "the number of threads must be 1 to 256, not '0'"},
        FaultCase{{"-x", "a", "--threads=1000"}, "the number of threads must be 1 to 256, not '1000'"},
        FaultCase{{"-i", "a", "--exclude-class=joyo"}, kMixedClasses},
        FaultCase{{"--exclude-class=joyo", "-I", "l"}, kMixedClasses},
        FaultCase{{"-x", "a", "--include-class=joyo"}, kMixedClasses},
        FaultCase{{"--include-class=joyo", "--exclude-class=jis1"}, kMixedClasses},
        FaultCase{{"-i", "a", "-x", "b", "--include-class=joyo"}, kMixedClasses},
        FaultCase{{"--include-class=kanji"}, UnknownClass("kanji")},
        FaultCase{{"--exclude-class=joyo,hira gana"}, UnknownClass("hira gana")},
        FaultCase{{"--include-class=joyo,"}, UnknownClass("")},
        FaultCase{{"--include-class="}, UnknownClass("")},
        FaultCase{{"--include-class"}, "option '--include-class' needs a value"},
        FaultCase{{"--list-classes=all"}, "option '--list-classes' takes no value"}));

// Faults on either side of the option are passed over: "-q" after -h, and the two lists before
// --help. Such a line needs no list either, as "--list-classes -E cp932" shows.
TEST(HelpAndVersion, WinOverEverythingElseOnTheLine) {
  const std::vector<std::pair<std::vector<const char*>, Options::Action>>
      cases = {{{"--help"}, Options::Action::Help},
               {{"-h", "-q"}, Options::Action::Help},
               {{"-i", "a", "-x", "b", "--help"}, Options::Action::Help},
               {{"--version"}, Options::Action::Version},
               {{"--version", "--nonsense"}, Options::Action::Version},
               {{"--include-class=kanji", "-h"}, Options::Action::Help},
               {{"--list-classes", "-E", "cp932"}, Options::Action::ListClasses}};
  for (const auto& [args, action] : cases) {
    // Names the row by its first argument, so no row here may be empty.
    SCOPED_TRACE(args.front());
    const auto parsed = Parse(args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    EXPECT_EQ(std::get<Options>(parsed).action, action);
  }
}

}  // namespace
}  // namespace porone::cli
