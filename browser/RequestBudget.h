// A budget of requests for the pages of one browser profile: so many
// loads of the page itself and so many requests of any kind for each
// showing, after which every request is refused and the owner is told.
#pragma once

#include <QObject>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>
#include <mutex>

namespace porone::platform {

// The counting of a request budget, showing by showing: at most `loads`
// main-frame loads and `requests` requests of any kind (loads included)
// each. Safe to use from several threads at once: each call reads and
// changes the counts and the showing under one lock.
class RequestCount {
 public:
  RequestCount(int loads, int requests) : loads_(loads), requests_(requests) {}

  // A new showing begins with the whole budget; returns its number.
  unsigned Renew();

  struct Verdict {
    bool refuse = false;  // over the budget: the request is refused
    bool tell = false;    // the first refusal of this showing: the owner is to be told
    unsigned showing = 0;
  };

  // Counts one request (a load of the page itself when `load`).
  Verdict Count(bool load);

  // Whether `showing` is the showing on now.
  bool IsCurrent(unsigned showing) const;

 private:
  const int loads_;
  const int requests_;
  mutable std::mutex mutex_;
  int loadsMade_ = 0;
  int requestsMade_ = 0;
  unsigned showing_ = 0;
  bool told_ = false;
};

class RequestBudget final : public QWebEngineUrlRequestInterceptor {
 public:
  // `spent` runs on the thread of `parent`, from its event loop, once a
  // showing has made more than `loads` main-frame loads or more than
  // `requests` requests, loads included.
  RequestBudget(int loads, int requests, std::function<void()> spent, QObject* parent);

  // A new showing begins with the whole budget.
  void Renew() { count_.Renew(); }

  // The engine may ask from a thread of its own.
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  std::function<void()> spent_;
  RequestCount count_;
};

}  // namespace porone::platform
