// The request budget of the banner's pages (RequestBudget.h).
#include "RequestBudget.h"

#include <QMetaObject>
#include <QWebEngineUrlRequestInfo>

#include <utility>

#include "Application.h"

namespace porone::platform {

unsigned RequestCount::Renew() {
  const std::lock_guard lock(mutex_);
  loadsMade_ = 0;
  requestsMade_ = 0;
  told_ = false;
  return ++showing_;
}

RequestCount::Verdict RequestCount::Count(bool load) {
  const std::lock_guard lock(mutex_);
  // Counted on after the budget too, without overflow: a page that goes
  // on asking stays over it.
  if (load && loadsMade_ <= loads_) ++loadsMade_;
  if (requestsMade_ <= requests_) ++requestsMade_;
  Verdict verdict;
  verdict.showing = showing_;
  verdict.refuse = loadsMade_ > loads_ || requestsMade_ > requests_;
  verdict.tell = verdict.refuse && !told_;
  if (verdict.refuse) told_ = true;
  return verdict;
}

bool RequestCount::IsCurrent(unsigned showing) const {
  const std::lock_guard lock(mutex_);
  return showing == showing_;
}

RequestBudget::RequestBudget(int loads, int requests, std::function<void()> spent, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), spent_(std::move(spent)), count_(loads, requests) {}

void RequestBudget::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const RequestCount::Verdict verdict =
      count_.Count(info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame);
  if (!verdict.refuse) return;
  info.block(true);
  if (!verdict.tell) return;
  // Told later, never from inside the engine's own call: the owner drops
  // the page, which the engine may not see go while it asks. A report for
  // a showing that has ended meanwhile is dropped.
  QMetaObject::invokeMethod(
      this,
      [this, showing = verdict.showing] { RunHandler([&] { if (count_.IsCurrent(showing) && spent_) spent_(); }); },
      Qt::QueuedConnection);
}

}  // namespace porone::platform
