// The random generator: repeatable from a fixed clock reading, each draw
// uniform over its positions, no modulo bias.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "Random.h"

namespace {

using porone::platform::TClockRandom;

TClockRandom Started(std::uint32_t reading) {
  TClockRandom random([reading] { return reading; });
  random.Randomize();
  return random;
}

std::vector<int> Draws(TClockRandom& random, int n, int count) {
  std::vector<int> draws;
  for (int i = 0; i < count; ++i) draws.push_back(random.Random(n));
  return draws;
}

TEST(RandomTest, StartsFromTheClockReading) {
  TClockRandom a = Started(7);
  TClockRandom b = Started(7);
  TClockRandom c = Started(8);
  const auto first = Draws(a, 1000, 50);
  EXPECT_EQ(first, Draws(b, 1000, 50));
  EXPECT_NE(first, Draws(c, 1000, 50));
  a.Randomize();  // afresh: the same sequence again
  EXPECT_EQ(Draws(a, 1000, 50), first);
}

TEST(RandomTest, DrawsStayWithinTheirPositions) {
  TClockRandom random = Started(1);
  for (const int n : {1, 2, 3, 7, 1000, 2147483647}) {
    SCOPED_TRACE(n);
    for (int i = 0; i < 2000; ++i) {
      const int draw = random.Random(n);
      ASSERT_GE(draw, 0);
      ASSERT_LT(draw, n);
    }
  }
  EXPECT_EQ(random.Random(0), 0);
  EXPECT_EQ(random.Random(-3), 0);
}

TEST(RandomTest, EveryPositionIsEquallyLikely) {
  TClockRandom random = Started(12345);
  constexpr int kPositions = 7;
  constexpr int kDraws = 70000;
  std::array<int, kPositions> counts{};
  for (int i = 0; i < kDraws; ++i) ++counts[random.Random(kPositions)];
  double chiSquare = 0;
  for (const int count : counts) {
    const double expected = double(kDraws) / kPositions;
    chiSquare += (count - expected) * (count - expected) / expected;
  }
  // 6 degrees of freedom: 22.46 is exceeded by chance once in a thousand.
  EXPECT_LT(chiSquare, 22.46);
}

TEST(RandomTest, LargeRangesShowNoModuloBias) {
  // 2^32 = 2n + 2n/3 for this n: reducing a 32-bit word modulo n would put
  // three words on each position below 2n/3 and two on the others, so 3/4
  // of the draws would fall below 2n/3 in place of 2/3.
  constexpr int kN = 1610612736;  // 3 * 2^29
  constexpr int kLowPart = kN / 3 * 2;
  TClockRandom random = Started(99);
  constexpr int kDraws = 30000;
  int low = 0;
  for (int i = 0; i < kDraws; ++i) low += random.Random(kN) < kLowPart ? 1 : 0;
  // 2/3 of 30000 is 20000 with a standard deviation of about 82; 3/4 would
  // be 22500.
  EXPECT_NEAR(low, 20000, 500);
}

}  // namespace
