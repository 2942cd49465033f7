// Every kernel of the filter against the plain scan, on texts long enough
// for the block kernel to run, with the places where cutting goes wrong put
// at every offset of a 64-byte block.
#include "porone/filter_kernel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "porone/filter.h"
#include "support/described_scan.h"
#include "support/hex.h"
#include "support/tricky_texts.h"

namespace porone {
namespace {

using detail::Kernel;
using testing::DescribedScan;

using testing::Hex;

const char* Name(Kernel kernel) { return detail::KernelName(kernel); }

// Runs each test with one kernel, and puts the one in use back after.
class EachKernel : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    before_ = detail::KernelInUse();
    if (!detail::UseKernel(GetParam())) {
      GTEST_SKIP() << Name(GetParam()) << " does not run on this processor";
    }
  }
  void TearDown() override { detail::UseKernel(before_); }

 private:
  Kernel before_ = Kernel::Portable;
};

// Compares one filtering with the plain scan in both modes, by FilterText
// and by a stream fed in blocks of `block` bytes.
void ExpectPlainScan(const std::string& source, const std::string& condition,
                     CodePage cp, std::size_t block = 100) {
  for (FilterMode mode : {FilterMode::Include, FilterMode::Exclude}) {
    SCOPED_TRACE(mode == FilterMode::Include ? "include" : "exclude");
    const std::string expected = DescribedScan(source, condition, mode, cp);
    const std::string actual = FilterText(source, condition, mode, cp);
    ASSERT_EQ(Hex(actual), Hex(expected))
        << "source " << Hex(source) << "\ncondition " << Hex(condition);
    const Filter filter(condition, mode, cp);
    StreamFilter stream(filter);
    std::string streamed;
    for (std::size_t at = 0; at < source.size(); at += block) {
      stream.Feed(std::string_view(source).substr(at, block), streamed);
    }
    stream.Finish(streamed);
    ASSERT_EQ(Hex(streamed), Hex(expected)) << "in blocks of " << block;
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

std::string RandomText(std::mt19937& gen, std::size_t maxPieces) {
  static const std::vector<std::string> pieces = {"a",
                                                  "A",
                                                  "\\",
                                                  " ",
                                                  "\r",
                                                  "\n",
                                                  "\r\n",
                                                  "\x81",
                                                  "\x82",
                                                  "\x9F",
                                                  "\xE0",
                                                  "\xFC",
                                                  "\xFE",
                                                  "\xA1",
                                                  "\xDF",
                                                  "\x40",
                                                  "\x5C",
                                                  "\x80",
                                                  "\xBF",
                                                  "\xC2",
                                                  "\xE0",
                                                  "\xED",
                                                  "\xF0",
                                                  "\xF4",
                                                  "\xFF",
                                                  "\xE3\x82\xA2",
                                                  "\xE3\x82\xA4",
                                                  "\xF0\x9F\x98\x80",
                                                  "\xF4\x8F\xBF\xBF",
                                                  "\xE0\xA0\x80",
                                                  "\xED\x9F\xBF",
                                                  "\xC3\xA9",
                                                  "\x82\xA0",
                                                  "\x83\x41",
                                                  "\x84\x41",
                                                  "\xD8\x41"};
  std::uniform_int_distribution<std::size_t> length(0, maxPieces);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string s;
  for (std::size_t n = length(gen); n > 0; --n) s += pieces[pick(gen)];
  return s;
}

class EachKernelAndCodePage
    : public ::testing::TestWithParam<std::tuple<Kernel, CodePage>> {
 protected:
  void SetUp() override {
    before_ = detail::KernelInUse();
    if (!detail::UseKernel(std::get<0>(GetParam()))) {
      GTEST_SKIP() << "kernel does not run on this processor";
    }
  }
  void TearDown() override { detail::UseKernel(before_); }

 private:
  Kernel before_ = Kernel::Portable;
};

TEST_P(EachKernelAndCodePage, RandomLongTextsEqualThePlainScan) {
  const CodePage cp = std::get<1>(GetParam());
  std::mt19937 gen(4242u + cp);
  std::uniform_int_distribution<std::size_t> blockSize(1, 300);
  for (int i = 0; i < 300; ++i) {
    const std::string source = RandomText(gen, 400);
    const std::string condition = RandomText(gen, 8);
    ExpectPlainScan(source, condition, cp, blockSize(gen));
  }
}

// A condition of many characters: every one of them must be found, and
// none that it does not list.
TEST_P(EachKernelAndCodePage, LongConditionsEqualThePlainScan) {
  const CodePage cp = std::get<1>(GetParam());
  std::mt19937 gen(99u + cp);
  const std::string pool = RandomText(gen, 2000);
  for (int i = 0; i < 20; ++i) {
    const std::string source = RandomText(gen, 600);
    const std::string condition = RandomText(gen, 300);
    ExpectPlainScan(source, condition, cp, 128);
    ExpectPlainScan(pool, condition, cp, 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, EachKernelAndCodePage,
    ::testing::Combine(::testing::ValuesIn(detail::kAllKernels),
                       ::testing::Values(932, 936, 1361, 1252, 65001)),
    [](const auto& info) {
      return std::string(Name(std::get<0>(info.param))) + "_" +
             std::to_string(std::get<1>(info.param));
    });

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

INSTANTIATE_TEST_SUITE_P(Kernels, EachKernel,
                         ::testing::ValuesIn(detail::kAllKernels),
                         [](const auto& info) {
                           return std::string(Name(info.param));
                         });

TEST(KernelChoice, TheFastestKernelThatRunsIsInUse) {
  const Kernel expected = detail::KernelRuns(Kernel::Avx2Runs)
                              ? Kernel::Avx2Runs
                              : Kernel::Portable;
  EXPECT_EQ(detail::KernelInUse(), expected);
  EXPECT_TRUE(detail::KernelRuns(Kernel::Portable));
}

}  // namespace
}  // namespace porone
