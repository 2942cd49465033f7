// Replays every kept fuzz input (fuzz/corpus) through the fuzzer's own
// comparison, so that a fault the fuzzer once found stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"

namespace porone {
namespace {

TEST(FuzzCorpus, EveryKeptInputEqualsThePlainScan) {
  const std::filesystem::path folder = PORONE_FUZZ_CORPUS;
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    ASSERT_FALSE(file.bad());
    const fuzzing::FuzzInput input = fuzzing::DecodeFuzzInput(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::string difference =
        fuzzing::CompareWithPlainScan(input.filtering());
    EXPECT_TRUE(difference.empty()) << difference;
    ++replayed;
  }
  // An empty or missing folder would make this test pass on nothing.
  EXPECT_GE(replayed, 5u) << "no corpus in " << folder;
}

// The decoding itself: the fields of one input where the layout puts them.
TEST(FuzzCorpus, InputLayout) {
  const std::uint8_t input[] = {0x09, 2, 10, 'a', 'b', 'c', 'd'};
  const fuzzing::FuzzInput in = fuzzing::DecodeFuzzInput(input, sizeof input);
  const testing::Filtering c = in.filtering();
  EXPECT_EQ(c.mode, FilterMode::Exclude);
  EXPECT_EQ(c.codePage, 65001u);
  EXPECT_EQ(c.block, 21u);
  EXPECT_EQ(c.condition, "ab");
  EXPECT_EQ(c.source, "cd");
  // A condition length past the end takes what there is.
  const std::uint8_t shortInput[] = {0x04, 200, 0, 'x'};
  const testing::Filtering s =
      fuzzing::DecodeFuzzInput(shortInput, sizeof shortInput).filtering();
  EXPECT_EQ(s.codePage, 1252u);
  EXPECT_EQ(s.condition, "x");
  EXPECT_EQ(s.source, "");
}

// A real text is made from its recipe: the same input, the same texts,
// and texts that are not the input's bytes.
TEST(FuzzCorpus, RealTextLayout) {
  const std::uint8_t input[] = {0x0A, 0x08, 3, 1, 5, 2, 9, 1, 2, 3, 4};
  const fuzzing::FuzzInput a = fuzzing::DecodeFuzzInput(input, sizeof input);
  const fuzzing::FuzzInput b = fuzzing::DecodeFuzzInput(input, sizeof input);
  const testing::Filtering c = a.filtering();
  EXPECT_EQ(c.mode, FilterMode::Include);
  EXPECT_EQ(c.codePage, 65001u);
  EXPECT_EQ(c.block, 7u);
  EXPECT_GT(c.source.size(), 76u);  // 76 characters, mostly kanji
  EXPECT_FALSE(c.condition.empty());
  EXPECT_EQ(c.source, b.filtering().source);
  EXPECT_EQ(c.condition, b.filtering().condition);
  // Another number to draw from, another text.
  std::uint8_t other[sizeof input];
  std::copy(std::begin(input), std::end(input), other);
  other[7] ^= 1;
  EXPECT_NE(fuzzing::DecodeFuzzInput(other, sizeof other).filtering().source,
            c.source);
}

}  // namespace
}  // namespace porone
