// The random generator of the banner: started from the clock once, then
// uniform draws over a number of positions.
#pragma once

#include <cstdint>
#include <functional>
#include <random>

namespace porone::platform {

// TRandom: the random generator, seeded once, drawing positions uniformly.
class TRandom {
 public:
  virtual ~TRandom() = default;

  // Starts the sequence afresh from the clock.
  virtual void Randomize() = 0;

  // An integer uniformly distributed over 0 .. n - 1; 0 when n <= 0.
  virtual int Random(int n) = 0;
};

// Low 32 bits of the high-resolution monotonic clock.
std::uint32_t ClockTicks() noexcept;

// Mersenne Twister started from a clock reading. Tests hand in a clock that
// always reads the same, which makes the draws repeatable.
class TClockRandom final : public TRandom {
 public:
  using Clock = std::function<std::uint32_t()>;

  explicit TClockRandom(Clock clock = ClockTicks);

  void Randomize() override;
  int Random(int n) override;

 private:
  Clock clock_;
  std::mt19937 engine_;
};

}  // namespace porone::platform
