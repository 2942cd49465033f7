// The banner's random generator seeded from the clock (Random.h).
#include "Random.h"

#include <chrono>
#include <utility>

namespace porone::platform {

std::uint32_t ClockTicks() noexcept {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint32_t>(ticks);
}

TClockRandom::TClockRandom(Clock clock) : clock_(std::move(clock)) {}

void TClockRandom::Randomize() { engine_ = std::mt19937(clock_()); }

int TClockRandom::Random(int n) {
  if (n <= 0) return 0;
  const auto bound = static_cast<std::uint32_t>(n);
  // Words below 2^32 mod n would make the low positions more likely after
  // reduction modulo n; drawing again until the word is above them leaves
  // a count of words that n divides, so every position is equally likely.
  const std::uint32_t threshold = (0u - bound) % bound;
  for (;;) {
    const std::uint32_t word = engine_();
    if (word >= threshold) return static_cast<int>(word % bound);
  }
}

}  // namespace porone::platform
