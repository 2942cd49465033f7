// The timing of the window benchmarks: the clock, the events let through
// before a time is taken, and the median of the repeats.
#pragma once

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <vector>

namespace porone::bench {

using Clock = std::chrono::steady_clock;

// Delivers what is posted and handles what is pending, so that a time
// taken next includes the layout and paint a step asked for.
inline void SettleEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

inline double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace porone::bench
