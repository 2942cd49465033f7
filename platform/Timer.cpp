// The timer component TTimer (Timer.h) over a precise QTimer.
#include "Timer.h"

namespace porone::platform {

TTimer::TTimer(QObject* owner) : QObject(owner), timer_(this) {
  // Precise: a period of seconds should not drift by the coarse timer's 5 %,
  // and an interval of a few milliseconds should not be stretched to 20.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { emit OnTimer(this); });
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TTimer::SetInterval(int milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  Restart();
}

void TTimer::Restart() {
  if (enabled_ && interval_ > 0) {
    timer_.start(interval_);
  } else {
    timer_.stop();
  }
}

}  // namespace porone::platform
