// The timer component: a different value restarts the countdown, the
// present value changes nothing, and ticks name their timer.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "Timer.h"

namespace {

using porone::platform::TTimer;

// Every test builds its own timer, drives it through its setters and then looks at the QTimer
// child that does the counting, or at the OnTimer signal. Intervals of an hour or more cannot run
// out while the remaining time is compared; intervals of 1 ms serve the tests that need real
// ticks. Those tests have to wait in the event loop, since no tick is delivered without it.
constexpr int kHour = 3600 * 1000;

QTimer* Countdown(TTimer& timer) { return timer.findChild<QTimer*>(); }

// The banner's start-up timer relies on this: it is counting as soon as the
// frame that holds it has been built.
TEST(TimerTest, StartsEnabledAndCounting) {
  TTimer timer;
  EXPECT_TRUE(timer.Enabled());
  EXPECT_TRUE(Countdown(timer)->isActive());
}

TEST(TimerTest, TicksNameTheirTimerAndKeepComing) {
  TTimer timer;
  timer.SetInterval(1);
  QSignalSpy ticks(&timer, &TTimer::OnTimer);
  ASSERT_TRUE(ticks.wait(5000));
  EXPECT_EQ(ticks.at(0).at(0).value<QObject*>(), &timer);
  ASSERT_TRUE(ticks.wait(5000)) << "a timer ticks until it is disabled";
}

TEST(TimerTest, SettingThePresentValueLeavesTheCountdownRunning) {
  TTimer timer;
  timer.SetInterval(kHour);
  // A countdown left alone now has at most 3,599,960 ms to go; a restarted one would still show
  // nearly 3,600,000.
  QTest::qWait(40);
  timer.SetInterval(kHour);
  timer.SetEnabled(true);
  EXPECT_TRUE(Countdown(timer)->isActive());
  EXPECT_LE(Countdown(timer)->remainingTime(), kHour - 40) << "the countdown was restarted";
}

TEST(TimerTest, ADifferentIntervalRestartsTheCountdownWithIt) {
  TTimer timer;
  timer.SetInterval(kHour);
  QTest::qWait(40);
  timer.SetInterval(2 * kHour);
  EXPECT_EQ(timer.Interval(), 2 * kHour);
  // The old countdown had less than an hour left, so a larger value can only come from the new
  // interval.
  EXPECT_GT(Countdown(timer)->remainingTime(), kHour);
}

TEST(TimerTest, DisabledTimerDoesNotCountAndEnablingStartsWithThePresentInterval) {
  TTimer timer;
  timer.SetEnabled(false);
  EXPECT_FALSE(Countdown(timer)->isActive());
  timer.SetInterval(2 * kHour);
  EXPECT_FALSE(Countdown(timer)->isActive()) << "a new interval does not enable the timer";
  timer.SetEnabled(true);
  EXPECT_TRUE(Countdown(timer)->isActive());
  EXPECT_GT(Countdown(timer)->remainingTime(), kHour);
}

TEST(TimerTest, AnIntervalOfZeroGivesNoTicks) {
  TTimer timer;
  timer.SetInterval(0);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(Countdown(timer)->isActive());
}

TEST(TimerTest, AHandlerMayDisableItsOwnTimer) {
  TTimer timer;
  timer.SetInterval(1);
  int ticks = 0;
  QObject::connect(&timer, &TTimer::OnTimer, [&] {
    ++ticks;
    timer.SetEnabled(false);
  });
  QSignalSpy spy(&timer, &TTimer::OnTimer);
  ASSERT_TRUE(spy.wait(5000));
  // Leaves room for about 30 more ticks, so a timer still running would push the count past 1.
  QTest::qWait(30);
  EXPECT_EQ(ticks, 1);
}

}  // namespace
