// The parts of porone-filter that do not need a process: the command line,
// encoding names and conversion, list files, and the block-by-block passes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "encoding.h"
#include "io.h"
#include "options.h"
#include "support/described_scan.h"
#include "support/tricky_texts.h"
#include "text_pass.h"

namespace porone::testing {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// TrickyText and not in porone::cli below. With it a failing parameter shows as its name instead
// of a dump of its bytes.
void PrintTo(const TrickyText& t, std::ostream* os) { *os << t.name; }
}  // namespace porone::testing

namespace porone::cli {
namespace {


// An anonymous in-memory file: reads from it return exactly the requested
// block size until the end, so the block boundaries fall where asked.
class MemoryFile {
 public:
  // Writes the content in one call and then puts the file position back to 0, since otherwise the
  // first read would start at the end and find nothing. The checks are EXPECT and not ASSERT
  // because a constructor cannot hold the return statement that ASSERT makes.
  explicit MemoryFile(std::string_view content = {})
      : fd_(::memfd_create("porone-filter-test", MFD_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd_, content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~MemoryFile() { ::close(fd_); }
  // The object keeps ownership: the descriptor is valid only while the MemoryFile lives, so an
  // Output or a path built on it must not be used after that.
  int fd() const { return fd_; }
  // Reads everything written so far, from the start. It moves the position that fd() shares and
  // leaves it at the end, so call it once the writer is done.
  std::string Content() const {
    std::string out;
    char block[4096];
    ssize_t n;
    ::lseek(fd_, 0, SEEK_SET);
    while ((n = ::read(fd_, block, sizeof block)) > 0) out.append(block, n);
    return out;
  }

 private:
  int fd_;
};

// The texts through `pass`, one after the other, read in blocks of
// `blockSize` bytes by the program's own loop.
std::string ThroughPass(TextPass& pass, const std::vector<std::string>& texts,
                        std::size_t blockSize) {
  MemoryFile sink;
  // Output holds bytes back until its flush size is reached, here 64. A short result would still
  // be missing from the sink when Content() reads it, which is why Flush() comes after the last
  // text.
  Output out(sink.fd(), 64);
  // The size of this buffer is the block size: with 2, the text "abcde" arrives as "ab", "cd" and
  // "e".
  std::vector<char> buffer(blockSize);
  for (const std::string& text : texts) {
    MemoryFile source(text);
    // Each text is an input of its own and FilterInput meets an end of input for each, while the
    // pass and the Output live on through all of them. That is what lets a UniquePass remember
    // units from earlier texts and keeps a unit from spanning two texts. The result 0 stands for a
    // text read without an error.
    EXPECT_EQ(FilterInput(source.fd(), buffer, pass, out), 0);
  }
  EXPECT_TRUE(out.Flush());
  return sink.Content();
}

// Each distinct unit of the texts once, at its first appearance, through
// the plain scan: cut by the unit rules of the test support, not by the
// library.
std::string DescribedUnique(const std::vector<std::string>& texts,
                            std::string_view condition, FilterMode mode,
                            CodePage cp) {
  // The set of seen units outlives the single text, but the cutting starts anew with each one. A
  // unit is recorded whether or not it passes the condition. A unit seen for the first time goes
  // through DescribedScan alone, which gives back the unit or nothing. For "ab" and then "ba c"
  // with the space excluded, the result is "abc".
  const testing::ScanRules rules = testing::RulesFor(cp);
  std::set<std::string> seen;
  std::string out;
  for (std::string_view rest : texts) {
    while (!rest.empty()) {
      const std::string unit(
          rest.substr(0, testing::ScanUnitLength(rest, rules)));
      // The loop ends only because a unit of a non-empty rest has at least one byte.
      // ScanUnitLength must keep to that even for stray bytes.
      rest.remove_prefix(unit.size());
      if (seen.insert(unit).second) {
        out += testing::DescribedScan(unit, condition, mode, cp);
      }
    }
  }
  return out;
}

// Conditions that a pass which cuts wrongly at a block boundary would get
// wrong: every unit listed, the second half of the bytes (which may begin
// on a trail byte), and the ASCII look-alikes of trail bytes.
std::vector<std::string> ConditionsFor(const std::string& text) {
  // Cutting at half the bytes takes no heed of characters: of the seven bytes 95 5C 83 5C 5C 95 5C
  // the condition starts at index 3, on the trail byte 5C of the pair 83 5C. An empty text is fine
  // here, as substr(0) of it is empty. The last condition lists CR without LF, for a CR that ends
  // one block while the byte after it comes in the next.
  return {text, text.substr(text.size() / 2), "\\Aa\r\n", "\r"};
}

// Size 1 puts a boundary after every byte, so no unit of several bytes arrives whole. Sizes 2 and
// 3 move the boundary through the longer units. Size 7 exceeds the longest UTF-8 unit, a CR with a
// four-byte character, so a block can hold a whole unit and the beginning of another.
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 7};

// Calls check(filter, condition, mode, blockSize) for every condition of
// ConditionsFor(text), both modes and every block size.
template <typename Check>
void EveryWay(const std::string& text, CodePage cp, Check check) {
  // Four conditions, two modes and four block sizes make 32 calls of check for one text.
  for (const std::string& condition : ConditionsFor(text)) {
    for (FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
      // The Filter is built once and serves all four block sizes. The checks build a new pass on
      // every call, because a pass carries state that must not reach the next size.
      const Filter filter(condition, mode, cp);
      for (std::size_t size : kBlockSizes) {
        // The trace lives as long as the innermost scope, so a failure inside check names the very
        // combination that caused it.
        SCOPED_TRACE("condition " + ::testing::PrintToString(condition) +
                     (mode == FilterMode::Include ? ", include" : ", exclude") +
                     ", blocks of " + std::to_string(size));
        check(filter, condition, mode, size);
      }
    }
  }
}

// Both tests on this suite state the same rule: the output may not depend on where the blocks end.
class Blocks : public ::testing::TestWithParam<testing::TrickyText> {};

TEST_P(Blocks, FilterPassEqualsFilterTextOverTheWholeText) {
  const testing::TrickyText& t = GetParam();
  EveryWay(t.bytes, t.codePage,
           [&](const Filter& filter, const std::string& condition,
               FilterMode mode, std::size_t size) {
             FilterPass pass(filter);
             // The expected value is the library's own FilterText over the text in one piece, so a
             // difference here points to the handling of block boundaries. The unit rules
             // themselves are compared with an independent scan in the test of the unique pass.
             EXPECT_EQ(ThroughPass(pass, {t.bytes}, size),
                       FilterText(t.bytes, condition, mode, t.codePage));
           });
}

TEST_P(Blocks, UniquePassEqualsTheDescribedFirstOccurrences) {
  const testing::TrickyText& t = GetParam();
  // Twice the text: the second copy adds nothing, and units must not run
  // from the end of the first text into the second.
  const std::vector<std::string> texts = {t.bytes, t.bytes};
  EveryWay(t.bytes, t.codePage,
           [&](const Filter& filter, const std::string& condition,
               FilterMode mode, std::size_t size) {
             // A new pass for each combination: one that had already seen these texts would print
             // nothing the second time.
             UniquePass pass(filter);
             EXPECT_EQ(ThroughPass(pass, texts, size),
                       DescribedUnique(texts, condition, mode, t.codePage));
           });
}

INSTANTIATE_TEST_SUITE_P(
    TrickyTexts, Blocks, ::testing::ValuesIn(testing::TrickyTexts()),
    [](const ::testing::TestParamInfo<testing::TrickyText>& info) {
      // GoogleTest builds the test's name from this string, so names must be unique within the
      // suite and hold only letters, digits and underscores. The same goes for the other suites
      // that name their cases this way.
      return std::string(info.param.name);
    });

TEST(FilterPassTexts, AUnitDoesNotRunFromOneTextIntoTheNext) {
  // "a" + lead byte, then trail byte + "b": joined they would hold あ.
  const Filter filter("\x82\xA0", FilterMode::Include, kCodePageShiftJis);
  FilterPass pass(filter);
  // Blocks of 7 bytes hold either text whole, so only the end of the first text separates 82 from
  // A0. The lead byte must be settled there as a unit of its own. None of the four single bytes is
  // listed, so nothing is printed; a lead byte carried over would give 82 A0. The literal is split
  // before "b" because b is a hex digit and would join the escape.
  EXPECT_EQ(ThroughPass(pass, {"a\x82", "\xA0" "b"}, 7), "");
}

struct UniqueCase {
  const char* what;
  CodePage codePage;
  // Separate inputs, fed in this order to one pass.
  std::vector<std::string> texts;
  std::string condition;
  FilterMode mode;
  // Written out by hand as bytes, so these cases depend on neither the library's nor the test
  // support's cutting rules.
  std::string expected;
};

void PrintTo(const UniqueCase& c, std::ostream* os) { *os << c.what; }

class UniqueCases : public ::testing::TestWithParam<UniqueCase> {};

TEST_P(UniqueCases, GiveEachPassingCharacterOnceInOrderOfFirstAppearance) {
  const UniqueCase& c = GetParam();
  const Filter filter(c.condition, c.mode, c.codePage);
  for (std::size_t size : kBlockSizes) {
    SCOPED_TRACE("blocks of " + std::to_string(size));
    // The pass must be new for each block size: it remembers what it has printed, and a second run
    // with it would give an empty result.
    UniquePass pass(filter);
    EXPECT_EQ(ThroughPass(pass, c.texts, size), c.expected);
  }
}

// Strings with a zero byte are given with their length, since a plain literal would end at the
// zero. In that case the first text is the pair 82 00 and the second is "a" and a lone 82, so four
// bytes are expected: the one-byte unit 82 must not be taken for the pair. In the long-unit case,
// é after a CR and é alone count as two units, and the second text, which only repeats units of
// the first, adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, UniqueCases,
    ::testing::Values(
        // ぽろねぽろね、ろ without "、"
        UniqueCase{"utf8_kana", kCodePageUtf8,
                   {"\xE3\x81\xBD\xE3\x82\x8D\xE3\x81\xAD\xE3\x81\xBD\xE3\x82"
                    "\x8D\xE3\x81\xAD\xE3\x80\x81\xE3\x82\x8D"},
                   "\xE3\x80\x81", FilterMode::Exclude,
                   "\xE3\x81\xBD\xE3\x82\x8D\xE3\x81\xAD"},
        // Stray E3, 82, A2 and the well-formed ア are four characters, even
        // though the first three come out side by side with "x" removed.
        UniqueCase{"utf8_stray_bytes_stay_apart", kCodePageUtf8,
                   {"\xE3x\x82\xA2\xE3\x82\xA2"}, "x", FilterMode::Exclude,
                   "\xE3\x82\xA2\xE3\x82\xA2"},
        // 表ソ\表: the trail byte 0x5C of 表 is not the character "\".
        UniqueCase{"sjis_trail_0x5c", kCodePageShiftJis,
                   {"\x95\x5c\x83\x5c\x5c\x95\x5c"}, "a", FilterMode::Exclude,
                   "\x95\x5c\x83\x5c\x5c"},
        // あ and U+B042 differ only in their first byte.
        UniqueCase{"utf8_three_byte_characters_apart", kCodePageUtf8,
                   {"\xE3\x81\x82\xEB\x81\x82\xE3\x81\x82"}, "z",
                   FilterMode::Exclude, "\xE3\x81\x82\xEB\x81\x82"},
        // A lead byte that ends a text is a unit of its own, not the pair
        // it would begin.
        UniqueCase{"sjis_lead_at_end_is_not_a_pair", kCodePageShiftJis,
                   {std::string("\x82\0", 2), "a\x82"}, "z",
                   FilterMode::Exclude, std::string("\x82\0a\x82", 4)},
        UniqueCase{"over_all_texts", kCodePageShiftJis,
                   {"ab\r\n", "ba c\r\n"}, "\r\n ", FilterMode::Exclude,
                   "abc"},
        // Units of three to five bytes: CR with a character of two, three
        // and four bytes, and four-byte characters that differ in one bit.
        UniqueCase{"utf8_long_units_apart", kCodePageUtf8,
                   {"\r\xC3\xA9\r\xE3\x81\x82\r\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                    "\xF0\xAF\x98\x80\xF4\x8F\xBF\xBF\xC3\xA9\xE3\x81\x82",
                    "\r\xC3\xA9\r\xF0\x9F\x98\x80\xF0\xAF\x98\x80\r\xE3\x81\x82"},
                   "z", FilterMode::Exclude,
                   "\r\xC3\xA9\r\xE3\x81\x82\r\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                   "\xF0\xAF\x98\x80\xF4\x8F\xBF\xBF\xC3\xA9\xE3\x81\x82"},
        UniqueCase{"include_keeps_only_listed", kCodePageShiftJis,
                   {"abcabc\x82\xA0\x82\xA0"}, "c\x82\xA0",
                   FilterMode::Include, "c\x82\xA0"}),
    [](const ::testing::TestParamInfo<UniqueCase>& info) {
      return std::string(info.param.what);
    });

// --- the command line

std::variant<Options, UsageError> Parse(std::vector<const char*> args) {
  // The arguments come without the program's name: an empty vector is a command line on which
  // nothing was typed.
  return ParseArguments(args);
}

struct ParseCase {
  std::vector<const char*> args;
  FilterMode mode;
  // Says how to read the list field: as the characters themselves or as the name of a file that
  // holds them.
  ListFrom from;
  // The option's value as typed. Parsing opens no file, so for -I and -X this is the name, and "-"
  // stays "-".
  std::string list;
  // Empty when no encoding option was given, which is not the same as an empty name. A given name
  // is kept as typed, "sjis" for instance, and not turned into a code page here.
  std::optional<std::string> encoding;
  bool unique;
  // The operands in their order, with "-" kept as it is. No operands give an empty vector, with no
  // "-" put in for standard input.
  std::vector<std::string> files;
};

// Brackets around each argument keep an empty one visible: -i with an empty value shows as [-i][].
void PrintTo(const ParseCase& c, std::ostream* os) {
  for (const char* a : c.args) *os << '[' << a << ']';
}

class ParsesAs : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsesAs, TheOptionsGiven) {
  const ParseCase& c = GetParam();
  const auto parsed = Parse(c.args);
  // Stops here on a fault, because std::get<Options> would throw on a variant that holds a
  // UsageError. The message after << is evaluated only when the check fails, which is just when
  // the variant does hold a UsageError.
  ASSERT_TRUE(std::holds_alternative<Options>(parsed))
      << std::get<UsageError>(parsed).message;
  const Options& o = std::get<Options>(parsed);
  EXPECT_EQ(o.action, Options::Action::Filter);
  EXPECT_EQ(o.mode, c.mode);
  EXPECT_EQ(o.listFrom, c.from);
  EXPECT_EQ(o.list, c.list);
  EXPECT_EQ(o.encoding, c.encoding);
  EXPECT_EQ(o.unique, c.unique);
  EXPECT_EQ(o.files, c.files);
}

using Files = std::vector<std::string>;
constexpr auto In = FilterMode::Include;
constexpr auto Ex = FilterMode::Exclude;

// The cases fix how values are found. A long option splits at its first "=", so --exclude=x=y
// lists "x=y". In -ui the flag u comes first and i takes the next argument, while -Xstop and -I-
// carry their value with them. A value is taken even if it looks like an option: -i -x lists "-x".
// Files may stand before, between or after options, and after "--" everything is a file.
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
        ParseCase{{"-I-", "a", "b"}, In, ListFrom::File, "-", {}, false, Files{"a", "b"}}));

struct FaultCase {
  std::vector<const char*> args;
  // The whole message is compared, not a part of it. It has no "porone-filter: " in front; the
  // program adds that when it prints.
  std::string message;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.message; }

const char* const kBothStandardInput =
    "the list is read from standard input (-I - or -X -), so name the "
    "files to filter: standard input cannot also be one of them";

class Rejects : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Rejects, WithAOneLineReason) {
  const FaultCase& c = GetParam();
  const auto parsed = Parse(c.args);
  ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
  EXPECT_EQ(std::get<UsageError>(parsed).message, c.message);
}

// The option is named as narrowly as possible: -uq blames only '-q', and --includ=a is quoted
// without its value, and is not taken as short for --include. Giving -i twice counts as two lists.
// With "-X -" alone the conflict comes from the files left out, since standard input would then be
// both the list and the text.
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
        FaultCase{{"--exclude-file=-", "--", "-"}, kBothStandardInput}));

// In the third case the clash of -i and -x comes before --help, so the parser must not report it
// until it has looked at the rest of the line. In the cases with an unknown option, the request
// for help or the version stands first.
TEST(HelpAndVersion, WinOverEverythingElseOnTheLine) {
  const std::vector<std::pair<std::vector<const char*>, Options::Action>>
      cases = {{{"--help"}, Options::Action::Help},
               {{"-h", "-q"}, Options::Action::Help},
               {{"-i", "a", "-x", "b", "--help"}, Options::Action::Help},
               {{"--version"}, Options::Action::Version},
               {{"--version", "--nonsense"}, Options::Action::Version}};
  for (const auto& [args, action] : cases) {
    SCOPED_TRACE(args.front());
    const auto parsed = Parse(args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    EXPECT_EQ(std::get<Options>(parsed).action, action);
  }
}

// --- list files

TEST(ListFile, LosesOneFinalLineBreakOnly) {
  // What goes is an LF, together with a CR directly before it. A CR that ends the file stays, as
  // in "ab\r" and "ab\n\r". To list a line break itself, a file must therefore end with one more:
  // "ab\n\n" lists a, b and LF.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ab\n", "ab"},          {"ab\r\n", "ab"},         {"ab", "ab"},
      {"ab\n\n", "ab\n"},      {"ab\r\n\r\n", "ab\r\n"}, {"\n", ""},
      {"\r\n", ""},            {"", ""},                 {"ab\r", "ab\r"},
      {"ab\n\r", "ab\n\r"},    {"a\nb", "a\nb"},
  };
  for (const auto& [file, list] : cases) {
    SCOPED_TRACE(::testing::PrintToString(file));
    EXPECT_EQ(WithoutFinalLineBreak(file), list);
  }
}

TEST(ListFile, ReadsTheWholeFileOrSaysWhyNot) {
  // Together with the four bytes added next this makes 200,004, so a reader that stops after one
  // moderate block is found out. The final CR LF must still be there afterwards, since removing it
  // is the work of WithoutFinalLineBreak.
  std::string big(200'000, 'x');
  big += "\x95\x5c\r\n";
  const MemoryFile file(big);
  // The in-memory file has no name in a directory; Linux lets it be opened by path through
  // /proc/self/fd. This works only while the MemoryFile is alive.
  const FileContent whole =
      ReadWholeFile("/proc/self/fd/" + std::to_string(file.fd()));
  EXPECT_EQ(whole.error, 0);
  EXPECT_EQ(whole.bytes, big);

  const FileContent missing = ReadWholeFile("no-such-directory/list.txt");
  // The error is the errno value of the failed open, and the bytes stay empty with it, so a caller
  // tells an unreadable file from an empty one by the error alone.
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_TRUE(missing.bytes.empty());
}

// --- output

TEST(OutputTo, AClosedPipeIsClosedAndNotAnError) {
  // Writing to a pipe without a reader raises SIGPIPE, which would end the whole test program.
  // Once the signal is ignored, write fails with EPIPE instead. The setting stays in force for the
  // rest of the process.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  Output out(fds[1], 4);
  // Six bytes are above the flush size of 4, so Drain() itself has to write and meets the closed
  // pipe.
  out.pending() = "abcdef";
  EXPECT_FALSE(out.Drain());
  EXPECT_TRUE(out.closed());
  // A closed pipe shows only in closed() and leaves error() at 0, so that a caller can end quietly
  // when the reader has gone and still report real faults such as a full device.
  EXPECT_EQ(out.error(), 0);
  ::close(fds[1]);
}

TEST(OutputTo, AFullDeviceIsAnErrorWithItsReason) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full here";
  Output out(fd, 4);
  out.pending() = "ab";
  EXPECT_TRUE(out.Drain());  // below the flush size: nothing written yet
  // Flush() writes whatever is pending, however little, so this is the first write to the device
  // and the first chance to see ENOSPC. A caller that checked only Drain() would miss the failure
  // of a short output.
  EXPECT_FALSE(out.Flush());
  EXPECT_FALSE(out.closed());
  EXPECT_EQ(out.error(), ENOSPC);
  ::close(fd);
}

// --- encodings

TEST(Encodings, NamesGiveTheFilterCodePage) {
  // Names are matched without regard to case, and several names lead to one code page.
  // ANSI_X3.4-1968 is what glibc calls the charset of the C locale, so it must be known as well.
  const std::vector<std::pair<const char*, CodePage>> cases = {
      {"utf-8", kCodePageUtf8},         {"UTF8", kCodePageUtf8},
      {"cp932", kCodePageShiftJis},     {"Shift_JIS", kCodePageShiftJis},
      {"sjis", kCodePageShiftJis},      {"Windows-31J", kCodePageShiftJis},
      {"cp936", kCodePageGbk},          {"GBK", kCodePageGbk},
      {"cp949", kCodePageUhc},          {"cp950", kCodePageBig5},
      {"big5", kCodePageBig5},          {"cp1361", kCodePageJohab},
      {"latin1", kCodePageLatin1},      {"ISO-8859-1", kCodePageLatin1},
      {"cp1252", 1252},                 {"ANSI_X3.4-1968", 20127},
  };
  for (const auto& [name, cp] : cases) {
    SCOPED_TRACE(name);
    const std::optional<Encoding> e = FindEncoding(name);
    // The optional is dereferenced below, so an unknown name has to end the test here.
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->codePage, cp);
    // The name keeps the spelling that was asked for, even where the code page is the same, so
    // that messages can quote what the user typed.
    EXPECT_EQ(e->name, name);
  }
}

TEST(Encodings, AnySingleByteEncodingIsCutAsSingleByte) {
  const std::optional<Encoding> e = FindEncoding("koi8-r");
  ASSERT_TRUE(e.has_value());
  EXPECT_NE(e->codePage, kCodePageUtf8);
  // In code page 932 the bytes E0 E0 are one character of two bytes, so a length of 1 rules out
  // such a cut. In UTF-8 they are two stray bytes, also of length 1, which is why that code page
  // is excluded by the check above.
  EXPECT_EQ(UnitLength("\xE0\xE0", e->codePage), 1u);
}

TEST(Encodings, OtherNamesOfTheSameTablesAreAccepted) {
  const std::vector<std::pair<const char*, CodePage>> cases = {
      {"ms932", kCodePageShiftJis}, {"windows-932", kCodePageShiftJis},
      {"cp65001", kCodePageUtf8},   {"CP-65001", kCodePageUtf8},
      {"windows-65001", kCodePageUtf8}, {"ms936", kCodePageGbk},
      {"ms949", kCodePageUhc},      {"ms950", kCodePageBig5},
  };
  for (const auto& [name, cp] : cases) {
    SCOPED_TRACE(name);
    const std::optional<Encoding> e = FindEncoding(name);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->codePage, cp);
    // Equal code pages are not enough: the alias must also convert listed characters as the usual
    // name does. For 932 the name built here is "cp932"; UTF-8 is looked up as "utf-8" because
    // cp65001 is itself one of the aliases under test.
    EXPECT_EQ(e->converter, FindEncoding(cp == kCodePageUtf8 ? "utf-8" : "cp" + std::to_string(cp))->converter);
  }
}

TEST(Encodings, KnownEncodingsThatCannotBeFilteredSaySoAndWhatToDo) {
  for (const char* name : {"euc-jp", "utf-16", "gb18030", "iso-2022-jp", "EUC-JP-MS"}) {
    SCOPED_TRACE(name);
    // The name appears twice as it was typed, once in the reason and once in the iconv command, so
    // the user can copy that command.
    EXPECT_EQ(RefusedEncoding(name),
              std::string("the encoding '") + name +
                  "' is known, but porone-filter cannot cut its characters; "
                  "convert the input to UTF-8 first: iconv -f " + name +
                  " -t UTF-8 | porone-filter ...");
  }
  EXPECT_EQ(RefusedEncoding("klingon"), "unknown encoding 'klingon'");
  EXPECT_EQ(RefusedEncoding(""), "unknown encoding ''");
}

TEST(Encodings, TheCAndPosixLocalesTypeUtf8) {
  // Each case gives the locale's name, the charset it reports and the charset to use. The choice
  // goes by the locale's name: C and POSIX report ASCII, which could not carry a typed い, and are
  // read as UTF-8. Other locales keep the charset they report.
  const std::vector<std::pair<std::pair<const char*, const char*>, const char*>> cases = {
      {{"C", "ANSI_X3.4-1968"}, "UTF-8"},
      {{"POSIX", "ANSI_X3.4-1968"}, "UTF-8"},
      {{"C.UTF-8", "UTF-8"}, "UTF-8"},
      {{"ja_JP.SJIS", "SHIFT_JIS"}, "SHIFT_JIS"},
      {{"en_US.ISO-8859-1", "ISO-8859-1"}, "ISO-8859-1"},
  };
  for (const auto& [locale, charset] : cases) {
    SCOPED_TRACE(locale.first);
    EXPECT_EQ(CommandLineCharset(locale.first, locale.second), charset);
  }
}

TEST(Encodings, UnknownAndUncuttableEncodingsAreRefused) {
  for (const char* name : {"euc-jp", "utf-16", "iso-2022-jp", "nonsense", ""}) {
    SCOPED_TRACE(name);
    // FindEncoding gives the same empty result for an encoding it knows but cannot cut and for a
    // name it has never heard of. Telling the two apart is left to RefusedEncoding.
    EXPECT_FALSE(FindEncoding(name).has_value());
  }
}

struct ConversionCase {
  const char* what;
  // The charset of the command line, as a locale reports it; it goes through LocaleEncoding and
  // not through FindEncoding.
  const char* from;
  // Must be a name that FindEncoding accepts, because the test dereferences the result directly.
  const char* to;
  std::string chars;
  std::string bytes;      // expected when `error` is empty
  std::string error;      // a part of the expected message
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.what; }

class Converts : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Converts, CharsIntoTheInputsEncoding) {
  const ConversionCase& c = GetParam();
  const Conversion result =
      ConvertChars(c.chars, LocaleEncoding(c.from), *FindEncoding(c.to));
  // An empty error is the sign of success. After a failure the bytes must be empty too, so that a
  // half-converted list can never be used as a condition.
  if (c.error.empty()) {
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.bytes, c.bytes);
  } else {
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_EQ(result.bytes, "");
  }
}

// A character is accepted only if the bytes written for it read back as the same character.
// Positions in messages count from 1, so FF after "ab" is at 3. With equal encodings the bytes
// pass through unchanged, even ill-formed ones, so refusing those has to happen in another step.
// Where ICU has no converter, ASCII still passes and anything else is answered with a pointer to
// -I or -X. The Windows single bytes pair U+0080 with 80, U+F8F0 with A0, and U+F8F1 to U+F8F3
// with FD to FF.
INSTANTIATE_TEST_SUITE_P(
    Texts, Converts,
    ::testing::Values(
        // 表ソ能∀ｱ
        ConversionCase{"utf8_to_cp932", "UTF-8", "cp932",
                       "\xE8\xA1\xA8\xE3\x82\xBD\xE8\x83\xBD\xE2\x88\x80\xEF\xBD\xB1",
                       "\x95\x5C\x83\x5C\x94\x5C\x81\xCD\xB1", ""},
        ConversionCase{"cp932_to_utf8", "SHIFT_JIS", "utf-8",
                       "\x95\x5C\x0D\x0A", "\xE8\xA1\xA8\r\n", ""},
        ConversionCase{"utf8_to_latin1", "UTF-8", "latin1", "\xC3\xA9", "\xE9", ""},
        ConversionCase{"same_encoding_passes_ill_formed_bytes", "UTF-8", "utf8",
                       "a\xFF\xE3", "a\xFF\xE3", ""},
        ConversionCase{"ascii_into_an_encoding_icu_lacks", "UTF-8", "cp1361",
                       "abc\\", "abc\\", ""},
        // 한 has no place in code page 932.
        ConversionCase{"hangul_to_cp932", "UTF-8", "cp932", "a\xED\x95\x9C", "",
                       "the character \"\xED\x95\x9C\" (U+D55C) cannot be written in cp932"},
        // 〜 (WAVE DASH) is not ～ (0x81 0x60 in code page 932): no fallback.
        ConversionCase{"wave_dash_is_not_replaced", "UTF-8", "cp932",
                       "\xE3\x80\x9C", "", "(U+301C)"},
        ConversionCase{"kanji_to_latin1", "UTF-8", "latin1", "\xE8\xA1\xA8", "",
                       "(U+8868) cannot be written in latin1"},
        ConversionCase{"ill_formed_locale_text", "UTF-8", "cp932", "ab\xFF", "",
                       "byte 0xFF at position 3"},
        ConversionCase{"non_ascii_into_an_encoding_icu_lacks", "UTF-8", "cp1361",
                       "\xED\x95\x9C", "", "-I or -X"},
        // ICU writes nothing for a default-ignorable character it cannot
        // hold; dropped silently, "a" + ZERO WIDTH SPACE would become "a".
        ConversionCase{"ignorable_is_not_dropped", "UTF-8", "cp932",
                       "a\xE2\x80\x8B", "", "(U+200B) cannot be written in cp932"},
        // ICU's table writes U+F86F as 0x8782, which reads back as №.
        ConversionCase{"one_way_mapping_is_refused", "UTF-8", "cp932",
                       "\xEF\xA1\xAF", "", "(U+F86F) cannot be written in cp932"},
        // The end-of-file mark ^Z and the other controls are themselves.
        ConversionCase{"controls_to_cp932", "UTF-8", "cp932", "\x1A\x1C\x7F",
                       "\x1A\x1C\x7F", ""},
        ConversionCase{"controls_from_cp932", "SHIFT_JIS", "utf-8", "\x1A\x1C\x7F",
                       "\x1A\x1C\x7F", ""},
        // Windows' single bytes of code page 932 beyond its table.
        ConversionCase{"windows_single_bytes_to_cp932", "UTF-8", "cp932",
                       "\xC2\x80\xEF\xA3\xB0\xEF\xA3\xB1\xEF\xA3\xB2\xEF\xA3\xB3",
                       "\x80\xA0\xFD\xFE\xFF", ""},
        // In the C locale the command line is UTF-8; ASCII holds no い.
        ConversionCase{"non_ascii_into_ascii", "UTF-8", "ascii", "\xE3\x81\x84",
                       "", "(U+3044) cannot be written in ascii"}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
      return std::string(info.param.what);
    });

}  // namespace
}  // namespace porone::cli
