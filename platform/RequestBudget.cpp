// The request budget of the banner's pages (RequestBudget.h).
#include "RequestBudget.h"

#include <QMetaObject>
#include <QWebEngineUrlRequestInfo>

#include <utility>

#include "Application.h"

namespace porone::platform {

RequestBudget::RequestBudget(int loads, int requests, std::function<void()> spent, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), loads_(loads), requests_(requests), spent_(std::move(spent)) {}

void RequestBudget::Renew() {
  ++showing_;
  loadsMade_ = 0;
  requestsMade_ = 0;
  told_ = false;
}

void RequestBudget::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const bool load = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
  const bool overLoads = load && ++loadsMade_ > loads_;
  const bool overRequests = ++requestsMade_ > requests_;
  if (!overLoads && !overRequests) return;
  info.block(true);
  if (told_.exchange(true)) return;
  // Told later, never from inside the engine's own call: the owner drops
  // the page, which the engine may not see go while it asks. A report for
  // a showing that has ended meanwhile is dropped.
  QMetaObject::invokeMethod(
      this, [this, showing = showing_.load()] { RunHandler([&] { if (showing == showing_ && spent_) spent_(); }); },
      Qt::QueuedConnection);
}

}  // namespace porone::platform
