// The block-by-block passes of porone-filter (cli/text_pass.h), read by its
// own input loop: the filtered text and each distinct character once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <thread>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/filter_checks.h"
#include "support/memory_file.h"
#include "io.h"
#include "support/plain_scan.h"
#include "support/tricky_texts.h"
#include "text_pass.h"

namespace porone::testing {
void PrintTo(const TrickyText& t, std::ostream* os) { *os << t.name; }
}  // namespace porone::testing

namespace porone::cli {
namespace {

using porone::testing::MemoryFile;

// The texts through `pass`, one after the other, read in blocks of
// `blockSize` bytes by the program's own loop.
std::string ThroughPass(TextPass& pass, const std::vector<std::string>& texts,
                        std::size_t blockSize) {
  MemoryFile sink;
  Output out(sink.fd(), 64);
  std::vector<char> buffer(blockSize);
  for (const std::string& text : texts) {
    MemoryFile source(text);
    EXPECT_EQ(FilterInput(source.fd(), buffer, pass, out), 0);
  }
  EXPECT_TRUE(out.Flush());
  return sink.Content();
}

// Each distinct unit of the texts once, at its first appearance, through
// the plain scan: cut by the unit rules of the test support, not by the
// library.
std::string PlainUnique(const std::vector<std::string>& texts,
                            std::string_view condition, FilterMode mode,
                            CodePage cp) {
  const testing::ScanRules rules = testing::RulesFor(cp);
  std::set<std::string> seen;
  std::string out;
  for (std::string_view rest : texts) {
    while (!rest.empty()) {
      const std::string unit(
          rest.substr(0, testing::ScanUnitLength(rest, rules)));
      rest.remove_prefix(unit.size());
      if (seen.insert(unit).second) {
        out += testing::PlainScan(unit, condition, mode, cp);
      }
    }
  }
  return out;
}

// Conditions that a pass which cuts wrongly at a block boundary would get
// wrong: every unit listed, the second half of the bytes (which may begin
// on a trail byte), and the ASCII look-alikes of trail bytes.
std::vector<std::string> ConditionsFor(const std::string& text) {
  return {text, text.substr(text.size() / 2), "\\Aa\r\n", "\r"};
}

constexpr std::size_t kBlockSizes[] = {1, 2, 3, 7};

// Calls check(filter, condition, mode, blockSize) for every condition of
// ConditionsFor(text), both modes and every block size.
template <typename Check>
void EveryWay(const std::string& text, CodePage cp, Check check) {
  for (const std::string& condition : ConditionsFor(text)) {
    for (FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
      const Filter filter(condition, mode, cp);
      for (std::size_t size : kBlockSizes) {
        SCOPED_TRACE("condition " + ::testing::PrintToString(condition) +
                     (mode == FilterMode::Include ? ", include" : ", exclude") +
                     ", blocks of " + std::to_string(size));
        check(filter, condition, mode, size);
      }
    }
  }
}

class Blocks : public ::testing::TestWithParam<testing::TrickyText> {};

TEST_P(Blocks, FilterPassEqualsFilterTextOverTheWholeText) {
  const testing::TrickyText& t = GetParam();
  EveryWay(t.bytes, t.codePage,
           [&](const Filter& filter, const std::string& condition,
               FilterMode mode, std::size_t size) {
             FilterPass pass(filter);
             EXPECT_EQ(ThroughPass(pass, {t.bytes}, size),
                       FilterText(t.bytes, condition, mode, t.codePage));
           });
}

TEST_P(Blocks, UniquePassEqualsThePlainFirstOccurrences) {
  const testing::TrickyText& t = GetParam();
  // Twice the text: the second copy adds nothing, and units must not run
  // from the end of the first text into the second.
  const std::vector<std::string> texts = {t.bytes, t.bytes};
  EveryWay(t.bytes, t.codePage,
           [&](const Filter& filter, const std::string& condition,
               FilterMode mode, std::size_t size) {
             UniquePass pass(filter);
             EXPECT_EQ(ThroughPass(pass, texts, size),
                       PlainUnique(texts, condition, mode, t.codePage));
           });
}

INSTANTIATE_TEST_SUITE_P(
    TrickyTexts, Blocks, ::testing::ValuesIn(testing::TrickyTexts()),
    [](const ::testing::TestParamInfo<testing::TrickyText>& info) {
      return std::string(info.param.name);
    });

TEST(FilterPassTexts, AUnitDoesNotRunFromOneTextIntoTheNext) {
  // "a" + lead byte, then trail byte + "b": joined they would hold あ.
  const Filter filter("\x82\xA0", FilterMode::Include, kCodePageShiftJis);
  FilterPass pass(filter);
  EXPECT_EQ(ThroughPass(pass, {"a\x82", "\xA0" "b"}, 7), "");
}

// An empty list: nothing listed, so nothing removed, and nothing kept.
TEST(FilterPassTexts, AnEmptyListRemovesNothingAndKeepsNothing) {
  const std::string text = "a\x82\xA0\r\n\rb\x82";
  for (std::size_t size : kBlockSizes) {
    SCOPED_TRACE("blocks of " + std::to_string(size));
    const Filter removeNothing("", FilterMode::Exclude, kCodePageShiftJis);
    FilterPass remove(removeNothing);
    EXPECT_EQ(ThroughPass(remove, {text, text}, size), text + text);
    UniquePass removeUnique(removeNothing);
    EXPECT_EQ(ThroughPass(removeUnique, {text, text}, size),
              "a\x82\xA0\r\n\rb\x82");
    const Filter keepNothing("", FilterMode::Include, kCodePageShiftJis);
    FilterPass keep(keepNothing);
    EXPECT_EQ(ThroughPass(keep, {text}, size), "");
  }
}

// Reads from `fd` until `count` bytes have come, or ten seconds have gone
// by with none.
std::string ReadWithin(int fd, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) break;
    char block[64];
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
  }
  return got;
}

// Through a real pipe, a step at a time: each step's output is waited for
// before the next input is written, so a unit that waits for input that
// never comes fails the step. Only a final CR and an unfinished character
// wait.
TEST(PassFromAPipe, WritesEveryCertainUnitBeforeTheNextRead) {
  std::signal(SIGPIPE, SIG_IGN);
  const Filter filter("X", FilterMode::Exclude, kCodePageUtf8);
  for (const bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "-u" : "filter");
    std::unique_ptr<TextPass> pass;
    if (unique) pass = std::make_unique<UniquePass>(filter);
    else pass = std::make_unique<FilterPass>(filter);
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::thread run([&, fd = in[0]] {
      Output output(out[1], 64);
      std::vector<char> buffer(4096);
      EXPECT_EQ(FilterInput(fd, buffer, *pass, output), 0);
      EXPECT_TRUE(output.Flush());
      ::close(out[1]);
    });
    const struct {
      std::string write, expected;
    } steps[] = {
        {"line1\n", "line1\n"},
        {"ab\r", "ab"},                   // the CR may be a CR LF
        {"\nc\xE3\x82", "\r\nc"},        // half a character
        {"\xA2" "d", "\xE3\x82\xA2" "d"},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(testing::Hex(step.write));
      ASSERT_EQ(::write(in[1], step.write.data(), step.write.size()),
                static_cast<ssize_t>(step.write.size()));
      EXPECT_EQ(ReadWithin(out[0], step.expected.size()), step.expected);
    }
    ::close(in[1]);
    run.join();
    EXPECT_EQ(ReadWithin(out[0], 1), "");  // the end: nothing was held
    ::close(in[0]);
    ::close(out[0]);
  }
}

struct UniqueCase {
  const char* what;
  CodePage codePage;
  std::vector<std::string> texts;
  std::string condition;
  FilterMode mode;
  std::string expected;
};

void PrintTo(const UniqueCase& c, std::ostream* os) { *os << c.what; }

class UniqueCases : public ::testing::TestWithParam<UniqueCase> {};

TEST_P(UniqueCases, GiveEachPassingCharacterOnceInOrderOfFirstAppearance) {
  const UniqueCase& c = GetParam();
  const Filter filter(c.condition, c.mode, c.codePage);
  for (std::size_t size : kBlockSizes) {
    SCOPED_TRACE("blocks of " + std::to_string(size));
    UniquePass pass(filter);
    EXPECT_EQ(ThroughPass(pass, c.texts, size), c.expected);
  }
}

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
        // A CR alone and CR LF are two units, and neither takes the
        // character after it along.
        UniqueCase{"utf8_cr_and_long_units_apart", kCodePageUtf8,
                   {"\r\xC3\xA9\r\n\xE3\x81\x82\r\xF0\x9F\x98\x80"
                    "\xF0\xAF\x98\x80\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80",
                    "\r\n\xC3\xA9\r\xE3\x81\x82"},
                   "z", FilterMode::Exclude,
                   "\r\xC3\xA9\r\n\xE3\x81\x82\xF0\x9F\x98\x80"
                   "\xF0\xAF\x98\x80\xF4\x8F\xBF\xBF"},
        UniqueCase{"include_keeps_only_listed", kCodePageShiftJis,
                   {"abcabc\x82\xA0\x82\xA0"}, "c\x82\xA0",
                   FilterMode::Include, "c\x82\xA0"}),
    [](const ::testing::TestParamInfo<UniqueCase>& info) {
      return std::string(info.param.what);
    });

}  // namespace
}  // namespace porone::cli
