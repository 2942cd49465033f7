// Every kernel of the filter against the plain scan, on texts long enough
// for the block kernels to run, with the places where cutting goes wrong put
// at every offset of a 64-byte block; and the switch that puts a kernel in
// use, which every test here relies on.
#include "porone/filter_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "avx512/cpu_features.h"
#include "porone/filter.h"
#include "support/filter_checks.h"
#include "support/real_texts.h"
#include "support/tricky_texts.h"

// Set to 1 where this file is built with the AVX-512 kernels emulated.
#ifndef PORONE_AVX512_EMULATED
#define PORONE_AVX512_EMULATED 0
#endif

namespace porone {
namespace {

using detail::Kernel;
using testing::Hex;

// The code pages of each way of cutting: Shift_JIS and Johab (lead bytes in
// several ranges), GBK (one range), a single-byte code page, EUC-JP (which
// every kernel leaves to the portable loop), UTF-8.
constexpr CodePage kCodePages[] = {932, 936, 1361, 1252, 20932, 65001};

// Runs each test with one kernel of testing::Kernels() in use.
class EachKernel : public ::testing::TestWithParam<testing::NamedKernel> {
 protected:
  void SetUp() override {
    if (!kernel_.runs()) {
      GTEST_SKIP() << GetParam().name << " does not run on this processor";
    }
  }

 private:
  const testing::KernelInUseScope kernel_{GetParam().kernel};
};

INSTANTIATE_TEST_SUITE_P(Kernels, EachKernel,
                         ::testing::ValuesIn(testing::Kernels()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Compares one filtering with the plain scan in both modes, by FilterText,
// a compiled Filter and a stream fed in blocks of `block` bytes.
void ExpectPlainScan(const std::string& source, const std::string& condition,
                     CodePage cp, std::size_t block = 100) {
  for (FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
    const std::string difference = testing::DifferenceFromPlainScan(
        {.codePage = cp, .mode = mode, .block = block, .condition = condition,
         .source = source});
    ASSERT_TRUE(difference.empty()) << difference;
  }
}

TEST_P(EachKernel, TrickyTextsAtEveryOffsetOfABlock) {
  for (const auto& t : testing::TrickyTexts()) {
    SCOPED_TRACE(t.name);
    // Enough copies to fill several blocks, after a run of ASCII that moves
    // the tricky bytes across the block boundary one byte at a time.
    std::string body;
    while (body.size() < 200) body += t.bytes;
    const std::string half = t.bytes.substr(0, t.bytes.size() / 2);
    for (std::size_t shift = 0; shift < 64; ++shift) {
      SCOPED_TRACE("shift " + std::to_string(shift));
      const std::string source = std::string(shift, 'a') + body;
      for (const std::string& condition :
           {std::string("a"), t.bytes.substr(0, 2), t.bytes.substr(0, 4), half,
            std::string("\r\n"), t.bytes}) {
        ExpectPlainScan(source, condition, t.codePage, 97);
      }
    }
  }
}

// A unit of every kind standing on the last bytes of a block, so that it
// runs into the next one, and at the very end of the text.
TEST_P(EachKernel, UnitsAcrossTheBlockBoundary) {
  struct Row {
    CodePage cp;
    std::string unit;
  };
  const Row rows[] = {
      {932, "\x82\xA0"},
      {932, "\r\n"},
      {932, "\x82\r"},
      {1252, "\r\n"},
      {65001, "\xE3\x82\xA2"},
      {65001, "\xF0\x9F\x98\x80"},
      {65001, "\r\xF0\x9F\x98\x80"},
      {65001, "\r\xE3\x82\xA2"},
      {65001, "\r\r"},
      {65001, "\r\n"},
      {932, "\r\x82\xA0"},
      {65001, "\xC3\xA9"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Hex(r.unit) + " in " + std::to_string(r.cp));
    for (std::size_t before = 56; before <= 64; ++before) {
      SCOPED_TRACE("after " + std::to_string(before) + " bytes");
      const std::string lead(before, 'x');
      for (const std::string& source :
           {lead + r.unit + std::string(100, 'y'), lead + r.unit,
            lead + r.unit + r.unit + std::string(30, 'y')}) {
        for (const std::string& condition :
             {r.unit, std::string("y"), r.unit + "x"}) {
          ExpectPlainScan(source, condition, r.cp, 90);
        }
      }
    }
  }
}

TEST_P(EachKernel, RandomLongTextsEqualThePlainScan) {
  for (const CodePage cp : kCodePages) {
    SCOPED_TRACE(cp);
    std::mt19937 gen(4242u + cp);
    std::uniform_int_distribution<std::size_t> blockSize(1, 300);
    for (int i = 0; i < 300; ++i) {
      const std::string source = testing::RandomText(gen, 400);
      const std::string condition = testing::RandomText(gen, 8);
      ExpectPlainScan(source, condition, cp, blockSize(gen));
    }
  }
}

// Texts of two to four pieces each. A text of every piece has, in every
// block, some byte that sends a kernel the long way; these leave whole
// blocks without, and reach the ways a kernel takes where those bytes are
// absent. The condition lists pieces of the same few, so that the units
// they make are decided both ways.
TEST_P(EachKernel, TextsOfAFewPiecesEqualThePlainScan) {
  for (const CodePage cp : kCodePages) {
    SCOPED_TRACE(cp);
    std::mt19937 gen(77u + cp);
    std::uniform_int_distribution<std::size_t> blockSize(1, 300);
    for (int i = 0; i < 1000; ++i) {
      const std::vector<std::string> few =
          testing::RandomAlphabet(gen, 2 + i % 3);
      const std::string source = testing::RandomText(gen, 300, few);
      const std::string condition = testing::RandomText(gen, 3, few);
      ExpectPlainScan(source, condition, cp, blockSize(gen));
    }
  }
}

// Conditions of three to six multi-byte characters, each with first two
// bytes of its own: a kernel that finds the few listed units by comparing
// byte pairs must find every one, however many the condition has, and keep
// apart the characters that share a listed one's first two bytes (い and
// あ, ｲ and ｱ in UTF-8).
TEST_P(EachKernel, ConditionsOfAFewMultiByteCharactersEqualThePlainScan) {
  struct Case {
    CodePage cp;
    std::vector<std::string> listed, others;
  };
  const Case cases[] = {
      {65001,
       {"\xE3\x81\x82", "\xE3\x82\xA2", "\xE6\xBC\xA2", "\xE5\xAD\x97",
        "\xEF\xBD\xB1", "\xE2\x88\x80"},
       {"\xE3\x81\x84", "\xEF\xBD\xB2", "\xC3\xA9", "a", " ", "\r\n"}},
      {932,
       {"\x82\xA0", "\x83\x41", "\x8A\xBF", "\x8E\x9A", "\x81\xCD",
        "\x82\xA2"},
       {"\x82\xA4", "\xB1", "a", " ", "\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    std::vector<std::string> pieces = c.listed;
    pieces.insert(pieces.end(), c.others.begin(), c.others.end());
    std::mt19937 gen(5u + c.cp);
    for (std::size_t count = 3; count <= c.listed.size(); ++count) {
      SCOPED_TRACE(count);
      std::string condition;
      for (std::size_t i = 0; i < count; ++i) condition += c.listed[i];
      for (int text = 0; text < 20; ++text) {
        // Mostly unlisted pieces, so that many blocks hold only a few
        // listed units.
        std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
        std::string source;
        while (source.size() < 700) {
          const std::size_t k = pick(gen);
          source += k < c.listed.size() && pick(gen) % 3 != 0
                        ? c.others[k % c.others.size()]
                        : pieces[k];
        }
        ExpectPlainScan(source, condition, c.cp, 1 + text * 37);
      }
    }
  }
}

// Three bytes that look like a listed character to a test of their first
// and last byte alone: a byte between them that continues nothing, with
// the low six bits of the character's own. The condition lists more than
// a few first-byte pairs under two first bytes, so that the units that may
// be listed are found by their first byte.
TEST_P(EachKernel, IllFormedLookAlikesOfListedCharacters) {
  const std::string condition =  // 怎一人日本
      "\xE6\x80\x8E\xE4\xB8\x80\xE4\xBA\xBA\xE6\x97\xA5\xE6\x9C\xAC";
  for (const std::string& lookAlike :
       {std::string("\xE6\xC0\x8E"), std::string("\xE6\x40\x8E"),
        std::string("\xE6\x00\x8E", 3), std::string("\xE4\xF8\x80"),
        std::string("\xE6\xD7\xA5"), std::string("\xE6\x80\x4E"),
        std::string("\xE6\x80\xCE")}) {
    SCOPED_TRACE(Hex(lookAlike));
    for (std::size_t before : {0u, 30u, 61u, 63u}) {
      const std::string source =
          std::string(before, 'a') + lookAlike + std::string(100, 'a');
      ExpectPlainScan(source, condition, 65001, 200);
    }
  }
}

// Real texts with damaged bytes, against conditions of real characters:
// neighbours in a class (many characters under a few lead bytes) or
// characters of the text. A shortcut a kernel takes on well-formed text
// must hold beside the damage too.
TEST_P(EachKernel, DamagedRealTextsEqualThePlainScan) {
  for (const CodePage cp : {65001u, 932u, 936u, 950u}) {
    SCOPED_TRACE(cp);
    std::mt19937 gen(31u + cp);
    std::uniform_int_distribution<std::size_t> blockSize(1, 600);
    for (int i = 0; i < 1500; ++i) {
      const testing::RealRecipe recipe{
          .draw = static_cast<std::uint32_t>(gen()),
          .textMix = static_cast<std::uint8_t>(gen()),
          .conditionFrom = static_cast<std::uint8_t>(gen()),
          .conditionSize = static_cast<std::uint8_t>(gen()),
          .damage = static_cast<std::uint8_t>(gen()),
          .length = static_cast<std::uint8_t>(gen() % 64)};
      const testing::RealFiltering f = testing::MakeRealFiltering(recipe, cp);
      ExpectPlainScan(f.source, f.condition, cp, blockSize(gen));
      if (HasFatalFailure()) return;
    }
  }
}

// A condition of many characters: every one of them must be found, and
// none that it does not list.
TEST_P(EachKernel, LongConditionsEqualThePlainScan) {
  for (const CodePage cp : kCodePages) {
    SCOPED_TRACE(cp);
    std::mt19937 gen(99u + cp);
    const std::string pool = testing::RandomText(gen, 2000);
    for (int i = 0; i < 20; ++i) {
      const std::string source = testing::RandomText(gen, 600);
      const std::string condition = testing::RandomText(gen, 300);
      ExpectPlainScan(source, condition, cp, 128);
      ExpectPlainScan(pool, condition, cp, 1000);
    }
  }
}

// A CR is a unit with the LF after it and alone before anything else, in
// every code page and by every kernel. In the rows, '#' stands for a
// character of the code page (two bytes where it has lead bytes, three in
// UTF-8). Each row runs after 0 to 129 bytes of 'x', which no condition
// lists, so that its bytes stand at every offset of a block and across
// the boundary of two; and, where it ends in a CR, also at the end of the
// text.
TEST_P(EachKernel, CrCasesInEveryCodePage) {
  struct Row {
    const char* what;
    std::string source, condition, included, excluded;
  };
  const Row rows[] = {
      {"CR at the end, listed", "a\r", "\r", "\r", "a"},
      {"CR at the end, not listed", "a\r", "a", "a", "\r"},
      {"CR before a character", "\r#", "#", "#", "\r"},
      {"CR between characters", "#\r#\r", "#", "##", "\r\r"},
      {"lone CRs removed", "#\r#\r\n#\r", "\r", "\r\r", "##\r\n#"},
      {"CR CR LF, CR LF listed", "\r\r\n", "\r\n", "\r\n", "\r"},
      {"CR CR LF, CR listed", "\r\r\n", "\r", "\r", "\r\n"},
      {"CR before ASCII", "a\rb", "b", "b", "a\r"},
      {"CR LF then CR", "\r\n\r", "\r", "\r", "\r\n"},
      {"LF alone after CR LF", "\r\n\n", "\n", "\n", "\r\n"},
      {"lone CR in the condition", "a\r\nb\rc", "b\r", "b\r", "a\r\nc"},
      {"CR LF in the condition", "a\r\nb\rc", "\r\nb", "\r\nb", "a\rc"},
      {"CR run before a character", "\r\r\r#", "#\r", "\r\r\r#", ""},
  };
  const std::pair<CodePage, std::string> characters[] = {
      {932, "\x82\xB1"},  {936, "\xC4\xE3"}, {949, "\xB0\xA1"},
      {950, "\xA4\x40"},  {1361, "\x88\x61"}, {1252, "\xE9"},
      {65001, "\xE3\x81\x93"}};
  auto withCharacter = [](std::string text, const std::string& character) {
    for (std::size_t at; (at = text.find('#')) != std::string::npos;) {
      text.replace(at, 1, character);
    }
    return text;
  };
  for (const auto& [cp, character] : characters) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + " in " + std::to_string(cp));
      const std::string source = withCharacter(r.source, character);
      const std::string condition = withCharacter(r.condition, character);
      const std::string included = withCharacter(r.included, character);
      const std::string excluded = withCharacter(r.excluded, character);
      const bool crAtEnd = source.back() == '\r';
      for (std::size_t shift = 0; shift < 130; ++shift) {
        const std::string before(shift, 'x');
        for (const std::string& after :
             {std::string(100, 'x'), std::string(crAtEnd ? "" : "x")}) {
          const std::string text = before + source + after;
          ASSERT_EQ(Hex(FilterText(text, condition, FilterMode::Include, cp)),
                    Hex(included))
              << "after " << shift << " bytes";
          ASSERT_EQ(Hex(FilterText(text, condition, FilterMode::Exclude, cp)),
                    Hex(before + excluded + after))
              << "after " << shift << " bytes";
          ExpectPlainScan(text, condition, cp, 1 + shift % 7);
        }
      }
    }
  }
}

// A Shift_JIS text with CR line ends and half-width kana removed: the
// trail byte of こ (82 B1) is the value of ｱ, which a CR that swallowed the
// lead byte would leave as a unit of its own.
TEST_P(EachKernel, CrLineEndsKeepTheCharacterAfterThem) {
  // これであ CR これで CR, 64 times
  std::string source;
  for (int i = 0; i < 64; ++i) {
    source += "\x82\xB1\x82\xEA\x82\xC5\x82\xA0\r\x82\xB1\x82\xEA\x82\xC5\r";
  }
  std::string halfwidthKana;
  for (unsigned b = 0xA1; b <= 0xDF; ++b) halfwidthKana += static_cast<char>(b);
  EXPECT_EQ(Hex(FilterText(source, halfwidthKana, FilterMode::Exclude, 932)),
            Hex(source));
  EXPECT_EQ(FilterText(source, halfwidthKana, FilterMode::Include, 932), "");
}

// Long stretches the condition does not touch (every block passes whole or
// not at all) between stretches where it does (blocks pass in part), so
// that the gathering of passing bytes changes its way of working and back.
TEST_P(EachKernel, LongStretchesOfWholeAndPartBlocks) {
  const std::string untouched(9000, 'q');
  std::string touched;
  while (touched.size() < 9000) touched += "ab\x82\xA0q\r\nc";
  const std::string source = untouched + touched + untouched + touched +
                             untouched.substr(0, 700) + touched;
  for (const std::string& condition :
       {std::string("a"), std::string("\x82\xA0"), std::string("x"),
        std::string("q")}) {
    ExpectPlainScan(source, condition, 932, 5000);
  }
}

// The result is allocated once, no larger than the source, even where
// every byte passes.
TEST_P(EachKernel, ResultTakesOneAllocationOfTheSourceSize) {
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "ab\x82\xA0\r\n";
  const std::string all = FilterText(source, "x", FilterMode::Exclude, 932);
  EXPECT_EQ(all, source);
  EXPECT_EQ(all.capacity(), source.size());
  const std::string some = FilterText(source, "a", FilterMode::Include, 932);
  EXPECT_EQ(some, std::string(20000, 'a'));
  EXPECT_LE(some.capacity(), source.size());
}

// A result of many megabytes in new memory is filtered a few megabytes at
// a time, its pages made present ahead of the kernel: units that straddle
// the steps, in every code page's way, must come out whole and once, the
// same as into a buffer that had room already, and in one allocation.
TEST_P(EachKernel, LargeResultsInNewMemory) {
  struct Case {
    CodePage cp;
    std::string pattern;  // a length that no power of two is a multiple of
    std::string condition;
  };
  const Case cases[] = {
      {932, "a\x82\xA0\r\nb\x83", "a"},
      {932, "\x82\xA0" "b", "\x82\xA0"},
      {65001, "a\xE3\x81\x82\r\n\xF0\x9F\x98\x80", "a"},
      {65001, "\xE6\xBC\xA2" "b\xC3\xA9", "\xE6\xBC\xA2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.pattern) + " in " + std::to_string(c.cp));
    std::string source;
    while (source.size() < (std::size_t{9} << 20)) source += c.pattern;
    for (FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
      const std::string fresh = FilterText(source, c.condition, mode, c.cp);
      std::string roomy;
      roomy.reserve(source.size());
      Filter(c.condition, mode, c.cp).Append(source, roomy);
      ASSERT_EQ(fresh.size(), roomy.size());
      EXPECT_TRUE(fresh == roomy);
      EXPECT_TRUE(fresh == testing::PlainScan(source, c.condition, mode, c.cp));
      EXPECT_LE(fresh.capacity(), source.size());
    }
  }
}

// The tests above force each kernel through UseKernel: were it to report a
// switch it did not make, they would all test one kernel and pass.
TEST(UseKernel, PutsInUseEveryKernelThatRunsAndNoOther) {
  const Kernel before = detail::KernelInUse();
  EXPECT_TRUE(detail::KernelRuns(before));
  // The fallback of every processor.
  EXPECT_TRUE(detail::KernelRuns(Kernel::Portable));
  for (const testing::NamedKernel& k : testing::Kernels()) {
    SCOPED_TRACE(k.name);
    const Kernel was = detail::KernelInUse();
    const bool runs = detail::KernelRuns(k.kernel);
    EXPECT_EQ(detail::UseKernel(k.kernel), runs);
    EXPECT_EQ(detail::KernelInUse(), runs ? k.kernel : was);
  }
  detail::UseKernel(before);
}

// The AVX-512 kernels run only where the processor has every instruction
// set they use and the system saves the registers they use; a processor
// with AVX-512 under a system that does not would fault on the first one.
TEST(Avx512Support, NeedsEveryInstructionSetAndTheRegisterState) {
  namespace id = detail::avx512::cpuid;
  const detail::avx512::CpuReport full = {
      .leaf1Ecx = id::kOsXsave | id::kPopcnt,
      .leaf7Ebx = id::kBmi1 | id::kBmi2 | id::kAvx512F | id::kAvx512Bw |
                  id::kAvx512Vl,
      .leaf7Ecx = id::kAvx512Vbmi | id::kAvx512Vbmi2,
      .xcr0 = id::kZmmState | 1};
  EXPECT_TRUE(detail::avx512::RunsAvx512Kernels(full));
  struct Lack {
    const char* what;
    std::uint32_t leaf1Ecx, leaf7Ebx, leaf7Ecx;
    std::uint64_t xcr0;
  };
  const Lack lacks[] = {
      {"XSAVE not enabled by the system", id::kOsXsave, 0, 0, 0},
      {"POPCNT", id::kPopcnt, 0, 0, 0},
      {"BMI1", 0, id::kBmi1, 0, 0},
      {"BMI2", 0, id::kBmi2, 0, 0},
      {"AVX-512 F", 0, id::kAvx512F, 0, 0},
      {"AVX-512 BW", 0, id::kAvx512Bw, 0, 0},
      {"AVX-512 VL", 0, id::kAvx512Vl, 0, 0},
      {"AVX-512 VBMI", 0, 0, id::kAvx512Vbmi, 0},
      {"AVX-512 VBMI2", 0, 0, id::kAvx512Vbmi2, 0},
      {"the AVX state", 0, 0, 0, 0x04},
      {"the mask registers", 0, 0, 0, 0x20},
      {"the upper halves of the 512-bit registers", 0, 0, 0, 0x40},
      {"the registers 16 to 31", 0, 0, 0, 0x80},
  };
  for (const Lack& l : lacks) {
    SCOPED_TRACE(l.what);
    detail::avx512::CpuReport r = full;
    r.leaf1Ecx &= ~l.leaf1Ecx;
    r.leaf7Ebx &= ~l.leaf7Ebx;
    r.leaf7Ecx &= ~l.leaf7Ecx;
    r.xcr0 &= ~l.xcr0;
    EXPECT_FALSE(detail::avx512::RunsAvx512Kernels(r));
  }
}

// Names the kernels this run checks, in the test log and in the test's
// record ("kernels_checked"), and holds them to what the processor has:
// the AVX-512 ones where it and the system run them, or everywhere in the
// build that emulates their instructions. Each kernel also has a CTest
// entry of its own (tests/CMakeLists.txt), which shows one this processor
// lacks as Skipped: that list must name every kernel.
TEST(KernelsChecked, AreTheOnesThisMachineRuns) {
  std::string checked, skipped;
  for (const testing::NamedKernel& k : testing::Kernels()) {
    std::string& list = detail::KernelRuns(k.kernel) ? checked : skipped;
    list += (list.empty() ? "" : " ") + std::string(k.name);
  }
  const bool emulated = PORONE_AVX512_EMULATED;
  const bool avx512 =
      emulated ||
      detail::avx512::RunsAvx512Kernels(detail::avx512::ThisCpu());
  ::testing::Test::RecordProperty("kernels_checked", checked);
  std::printf("kernels checked: %s%s; not on this processor: %s\n",
              checked.c_str(), emulated ? " (AVX-512 emulated)" : "",
              skipped.empty() ? "none" : skipped.c_str());
  EXPECT_TRUE(detail::KernelRuns(Kernel::Portable));
  EXPECT_EQ(detail::KernelRuns(Kernel::Avx512), avx512);
  EXPECT_EQ(detail::KernelRuns(Kernel::Avx512Runs), avx512);

  std::istringstream listed(PORONE_CTEST_KERNELS);
  std::vector<std::string> entries;
  for (std::string name; listed >> name;) entries.push_back(name);
  for (const testing::NamedKernel& k : testing::Kernels()) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), k.name), entries.end())
        << k.name << " has no CTest entry of its own";
  }
}

}  // namespace
}  // namespace porone
