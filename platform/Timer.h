// The timer component: Enabled, Interval in milliseconds and an OnTimer
// report, with ticks handled on the GUI thread.
#pragma once

#include <QObject>
#include <QTimer>

namespace porone::platform {

// Setting Enabled or Interval to a value different from the present one
// restarts the countdown with the new settings; setting the present value
// again changes nothing, so a running period keeps its rhythm. (QTimer's own
// setInterval restarts every time, which is why this layer exists.)
// An interval of 0 or less gives no ticks.
// TTimer: the timer component (kidou and koukokutimer in the banner).
class TTimer : public QObject {
  Q_OBJECT

 public:
  // Enabled, with an interval of 1000 ms, counting from now.
  explicit TTimer(QObject* owner = nullptr);

  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled);

  int Interval() const noexcept { return interval_; }
  void SetInterval(int milliseconds);

 signals:
  void OnTimer(QObject* Sender);

 private:
  void Restart();

  QTimer timer_;
  bool enabled_ = true;
  int interval_ = 1000;
};

}  // namespace porone::platform
