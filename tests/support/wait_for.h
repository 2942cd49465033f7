// WaitFor: runs the event loop until a condition holds or a time has passed,
// for the tests that wait on the browser engine, an X server or a child.
#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace porone::testing {

// Every wait is bounded; the engine answers within a few seconds on a loaded
// machine, so the default only ends a test that would otherwise hang.
constexpr int kPatienceMs = 60000;

// True as soon as `done()` holds, false once `ms` have passed without it.
// The loop runs between the looks (deferred deletes included), so sockets,
// processes and pages get on meanwhile.
inline bool WaitFor(const std::function<bool()>& done, int ms = kPatienceMs) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace porone::testing
