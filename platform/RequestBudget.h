// A budget of requests for the pages of one browser profile: so many
// loads of the page itself and so many requests of any kind for each
// showing, after which every request is refused and the owner is told.
#pragma once

#include <QObject>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>
#include <functional>

namespace porone::platform {

class RequestBudget final : public QWebEngineUrlRequestInterceptor {
 public:
  // `spent` runs on the thread of `parent`, from its event loop, once a
  // showing has made more than `loads` main-frame loads or more than
  // `requests` requests, loads included.
  RequestBudget(int loads, int requests, std::function<void()> spent, QObject* parent);

  // A new showing begins with the whole budget.
  void Renew();

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  const int loads_;
  const int requests_;
  std::function<void()> spent_;
  // The engine may ask from a thread of its own; the counts and the
  // showing they belong to are read and changed as one.
  std::atomic<int> loadsMade_{0};
  std::atomic<int> requestsMade_{0};
  std::atomic<unsigned> showing_{0};
  std::atomic<bool> told_{false};
};

}  // namespace porone::platform
