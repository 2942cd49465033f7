// The arithmetic of the banner's budgets, fed with times and counts as a
// test sets them: the processor-time window and the engine's threads that
// come and go, the wait for host names and the names of each showing, the
// request budget of each showing, and the press that grants one window of
// the desktop's browser. The end-to-end tests show them wired to the
// engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Confinement.h"
#include "NetworkGuard.h"
#include "PageUsage.h"
#include "RequestBudget.h"

namespace {

using porone::platform::CpuWindow;
using porone::platform::NameWaitBudget;
using porone::platform::RequestCount;
using porone::platform::ThreadsCpu;

// --- Processor time within a window of 5 s, at most 2.5 s of it, looked
// at every 250 ms as the banner does.

constexpr long long kWindowMs = 5000;
constexpr long long kBudgetMs = 2500;
constexpr long long kLookMs = 250;

// So many milliseconds at a share of a core (in per cent).
struct Stretch {
  long long ms;
  int percent;
};

struct WindowCase {
  const char* name;
  std::vector<Stretch> use;
  long long firstOverAtMs;  // the first look found over the budget; -1 for none
};

TEST(CpuWindowTest, OnlyTheLastWindowCounts) {
  const std::vector<WindowCase> cases{
      {"idle", {{30000, 0}}, -1},
      {"an animation at 40 % for a minute", {{60000, 40}}, -1},
      {"half a core exactly", {{30000, 50}}, -1},
      {"a core from the start", {{10000, 100}}, 2750},
      {"60 % for long", {{30000, 60}}, 4250},
      {"two seconds of a core, four idle, two again", {{2000, 100}, {4000, 0}, {2000, 100}, {10000, 0}}, -1},
      {"half a second of a core in every second", {{500, 100}, {500, 0}, {500, 100}, {500, 0}, {500, 100},
                                                   {500, 0}, {500, 100}, {500, 0}, {500, 100}, {500, 0},
                                                   {500, 100}, {500, 0}, {500, 100}, {500, 0}}, -1},
      {"a second of a core in every two, three of them in one window",
       {{1000, 100}, {1000, 0}, {1000, 100}, {1000, 0}, {1000, 100}}, 4750},
      {"idle, then two cores", {{20000, 0}, {5000, 200}}, 21500},
      {"three seconds of a core after a quiet minute at 10 %", {{60000, 10}, {3000, 100}}, 62250},
  };
  for (const WindowCase& c : cases) {
    CpuWindow window;
    long long at = 0;
    long long cpu = 0;
    long long firstOver = -1;
    EXPECT_FALSE(window.Over(at, cpu, kWindowMs, kBudgetMs)) << c.name;
    for (const Stretch& s : c.use) {
      for (long long t = 0; t < s.ms; t += kLookMs) {
        at += kLookMs;
        cpu += kLookMs * s.percent / 100;
        if (window.Over(at, cpu, kWindowMs, kBudgetMs) && firstOver < 0) firstOver = at;
      }
    }
    EXPECT_EQ(firstOver, c.firstOverAtMs) << c.name;
  }
}

TEST(CpuWindowTest, ATotalThatBeganAnewAndAResetAreNoMeasure) {
  CpuWindow window;
  EXPECT_FALSE(window.Over(0, 90000, kWindowMs, kBudgetMs));
  EXPECT_FALSE(window.Over(250, 10, kWindowMs, kBudgetMs)) << "the total went down";
  EXPECT_FALSE(window.Over(500, 200, kWindowMs, kBudgetMs));
  EXPECT_TRUE(window.Over(750, 3000, kWindowMs, kBudgetMs));
  window.Reset();
  EXPECT_FALSE(window.Over(1000, 3100, kWindowMs, kBudgetMs)) << "what came before the reset still counted";
}

// --- The engine's threads: their time as one running total, however they
// come and go.

struct ThreadsCase {
  const char* name;
  std::vector<std::vector<ThreadsCpu::Thread>> looks;  // id and time so far
  std::vector<long long> totals;                      // after each look
};

TEST(ThreadsCpuTest, EachThreadAddsWhatItTookSinceTheLookBefore) {
  const std::vector<ThreadsCase> cases{
      {"one thread", {{{7, 500}}, {{7, 600}}, {{7, 900}}}, {0, 100, 400}},
      {"what came before the first look is not the page's", {{{1, 90000}, {2, 5000}}, {{1, 90000}, {2, 5100}}},
       {0, 100}},
      {"a worker that comes later adds all its time", {{{1, 100}}, {{1, 100}, {9, 300}}, {{1, 150}, {9, 400}}},
       {0, 300, 450}},
      {"a worker that goes keeps what it added", {{{1, 0}, {2, 0}}, {{1, 100}, {2, 200}}, {{1, 150}}},
       {0, 300, 350}},
      {"workers replaced between every look", {{{1, 0}}, {{2, 200}}, {{3, 250}}, {{4, 250}}}, {0, 200, 450, 700}},
      {"an id used again by a new thread", {{{5, 1000}}, {{5, 1200}}, {{5, 40}}}, {0, 200, 240}},
  };
  for (const ThreadsCase& c : cases) {
    ThreadsCpu threads;
    std::vector<long long> totals;
    for (const auto& look : c.looks) totals.push_back(threads.Add(look));
    EXPECT_EQ(totals, c.totals) << c.name;
  }
}

TEST(ThreadsCpuTest, TheEnginesThreadsAreToldFromTheProgramsOwn) {
  for (const char* engine : {"ThreadPoolForeg", "ThreadPoolBackg", "ThreadPoolSingl", "Chrome_IOThread",
                             "Chrome_InProcGp", "NetworkService", "VizCompositorTh", "CompositorTileW"}) {
    EXPECT_TRUE(porone::platform::IsEngineThread(engine)) << engine;
  }
  for (const char* own : {"porone", "banner_e2e_test", "QXcbEventQueue", "QDBusConnection", "Thread (pooled)",
                          "gmain", "gdbus", ""}) {
    EXPECT_FALSE(porone::platform::IsEngineThread(own)) << own;
  }
}

// --- Host names new to a showing: a quarter of a second a name, a second
// and three names a showing here.

struct WaitStep {
  enum { kRenew, kSpend, kName } what;
  long long ms;         // waited, for kSpend; for kName 1 when the name may be looked up, else 0
  int deadlineAfterMs;  // the next name's deadline after the step
};

TEST(NameWaitBudgetTest, EachShowingWaitsASecondForAFewNamesInAll) {
  using W = WaitStep;
  const std::vector<std::pair<const char*, std::vector<WaitStep>>> cases{
      {"a fresh showing", {{W::kRenew, 0, 250}, {W::kName, 1, 250}}},
      {"names that answer at once", {{W::kName, 1, 250}, {W::kSpend, 0, 250}, {W::kName, 1, 250}, {W::kSpend, 3, 250}}},
      {"four slow names use the time up",
       {{W::kSpend, 250, 250}, {W::kSpend, 250, 250}, {W::kSpend, 250, 250}, {W::kSpend, 250, 0},
        {W::kSpend, 10, 0}, {W::kName, 0, 0}}},
      {"the last name gets what is left",
       {{W::kSpend, 250, 250}, {W::kSpend, 250, 250}, {W::kSpend, 250, 250}, {W::kSpend, 180, 70}}},
      {"three names and no more, however fast",
       {{W::kName, 1, 250}, {W::kName, 1, 250}, {W::kName, 1, 250}, {W::kName, 0, 250}, {W::kName, 0, 250}}},
      {"the next showing waits anew",
       {{W::kSpend, 900, 100}, {W::kSpend, 200, 0}, {W::kRenew, 0, 250}, {W::kSpend, 250, 250},
        {W::kRenew, 0, 250}, {W::kName, 1, 250}}},
      {"the next showing has its names anew",
       {{W::kName, 1, 250}, {W::kName, 1, 250}, {W::kName, 1, 250}, {W::kName, 0, 250}, {W::kRenew, 0, 250},
        {W::kName, 1, 250}, {W::kName, 1, 250}, {W::kName, 1, 250}, {W::kName, 0, 250}}},
      {"a wait longer than the showing's", {{W::kSpend, 5000, 0}, {W::kRenew, 0, 250}}},
      {"a clock that went back spends nothing", {{W::kSpend, -400, 250}, {W::kSpend, 800, 200}}},
  };
  for (const auto& [name, steps] : cases) {
    NameWaitBudget wait(250, 1000, 3);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      switch (steps[i].what) {
        case W::kRenew:
          wait.Renew();
          break;
        case W::kSpend:
          wait.Spend(steps[i].ms);
          break;
        case W::kName:
          EXPECT_EQ(wait.TakeName(), steps[i].ms == 1) << name << ", step " << i;
          break;
      }
      EXPECT_EQ(wait.Deadline(), steps[i].deadlineAfterMs) << name << ", step " << i;
    }
  }
}

// --- Requests: at most 2 loads and 5 requests a showing here.

struct RequestStep {
  enum { kRenew, kRequest, kLoad } what;
  enum { kPasses, kRefused, kRefusedAndTold } verdict;
};

std::string Steps(const std::vector<RequestStep>& steps) {
  std::string text;
  for (const RequestStep& s : steps) text += s.what == RequestStep::kRenew ? "| " : s.what == RequestStep::kLoad ? "L " : "r ";
  return text;
}

TEST(RequestCountTest, EachShowingHasItsBudgetAndIsToldOnceWhenOver) {
  using S = RequestStep;
  const std::vector<std::vector<RequestStep>> cases{
      // Within the budget.
      {{S::kLoad, S::kPasses}, {S::kRequest, S::kPasses}, {S::kLoad, S::kPasses}, {S::kRequest, S::kPasses},
       {S::kRequest, S::kPasses}},
      // One request too many: refused and told, then refused.
      {{S::kRequest, S::kPasses}, {S::kRequest, S::kPasses}, {S::kRequest, S::kPasses}, {S::kRequest, S::kPasses},
       {S::kRequest, S::kPasses}, {S::kRequest, S::kRefusedAndTold}, {S::kRequest, S::kRefused},
       {S::kLoad, S::kRefused}},
      // One load too many, and every request after it.
      {{S::kLoad, S::kPasses}, {S::kLoad, S::kPasses}, {S::kLoad, S::kRefusedAndTold}, {S::kRequest, S::kRefused}},
      // Over in one showing, and over again in the next: told again.
      {{S::kLoad, S::kPasses}, {S::kLoad, S::kPasses}, {S::kLoad, S::kRefusedAndTold}, {S::kRenew, S::kPasses},
       {S::kLoad, S::kPasses}, {S::kLoad, S::kPasses}, {S::kLoad, S::kRefusedAndTold}, {S::kLoad, S::kRefused}},
      // The next showing starts with the whole budget.
      {{S::kRequest, S::kPasses}, {S::kRequest, S::kPasses}, {S::kRequest, S::kPasses}, {S::kRequest, S::kPasses},
       {S::kRequest, S::kPasses}, {S::kRequest, S::kRefusedAndTold}, {S::kRenew, S::kPasses},
       {S::kRequest, S::kPasses}, {S::kRequest, S::kPasses}, {S::kRequest, S::kPasses}, {S::kRequest, S::kPasses},
       {S::kRequest, S::kPasses}, {S::kRequest, S::kRefusedAndTold}},
  };
  for (const std::vector<RequestStep>& steps : cases) {
    RequestCount count(2, 5);
    unsigned showing = count.Renew();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(Steps(steps) + "at " + std::to_string(i));
      if (steps[i].what == S::kRenew) {
        const unsigned next = count.Renew();
        EXPECT_NE(next, showing);
        EXPECT_FALSE(count.IsCurrent(showing)) << "a report for the showing before would still drop this one";
        showing = next;
        continue;
      }
      const RequestCount::Verdict verdict = count.Count(steps[i].what == S::kLoad);
      EXPECT_EQ(verdict.refuse, steps[i].verdict != S::kPasses);
      EXPECT_EQ(verdict.tell, steps[i].verdict == S::kRefusedAndTold);
      EXPECT_EQ(verdict.showing, showing);
      EXPECT_TRUE(count.IsCurrent(verdict.showing));
    }
  }
}

// --- A press of the left button: one window of the desktop's browser,
// while the button is down or within a second of its release.

struct PressStep {
  enum { kPress, kRelease, kTake } what;
  long long atMs;
  bool granted;  // for kTake
};

TEST(PressGrantTest, OnePressOneWindowWithinASecond) {
  using P = PressStep;
  const std::vector<std::pair<const char*, std::vector<PressStep>>> cases{
      {"no press", {{P::kTake, 0, false}, {P::kTake, 5000, false}}},
      {"a click", {{P::kPress, 100, false}, {P::kRelease, 180, false}, {P::kTake, 250, true}}},
      {"while the button is down", {{P::kPress, 100, false}, {P::kTake, 3000, true}}},
      {"once for each press",
       {{P::kPress, 100, false}, {P::kRelease, 150, false}, {P::kTake, 200, true}, {P::kTake, 210, false}}},
      {"a second after the release", {{P::kPress, 0, false}, {P::kRelease, 100, false}, {P::kTake, 1100, true}}},
      {"later than that", {{P::kPress, 0, false}, {P::kRelease, 100, false}, {P::kTake, 1101, false}}},
      {"four seconds after", {{P::kPress, 0, false}, {P::kRelease, 80, false}, {P::kTake, 4080, false}}},
      {"a late ask uses the grant up",
       {{P::kPress, 0, false}, {P::kRelease, 80, false}, {P::kTake, 4000, false}, {P::kPress, 5000, false},
        {P::kTake, 5010, true}}},
      {"a release without a press grants nothing", {{P::kRelease, 100, false}, {P::kTake, 150, false}}},
      {"each press anew",
       {{P::kPress, 0, false}, {P::kRelease, 50, false}, {P::kTake, 60, true}, {P::kPress, 2000, false},
        {P::kRelease, 2050, false}, {P::kTake, 2900, true}}},
  };
  for (const auto& [name, steps] : cases) {
    porone::platform::PressGrant grant;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      switch (steps[i].what) {
        case P::kPress:
          grant.Press(steps[i].atMs);
          break;
        case P::kRelease:
          grant.Release(steps[i].atMs);
          break;
        case P::kTake:
          EXPECT_EQ(grant.Take(steps[i].atMs), steps[i].granted) << name << ", step " << i;
          break;
      }
    }
  }
}

}  // namespace
