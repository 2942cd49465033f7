// The browser context of one showing of a confined view: an off-the-record
// profile of its own (its cache, cookies, storage and workers live in
// memory and end with it), nothing on disk, the engine's settings that
// untrusted pages need, and the kinds of request its pages may make.
#pragma once

#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>
#include <memory>

namespace porone::platform {

// A profile of its own for one showing: no storage name, storage paths
// where no folder can be made, downloads cancelled, no windows from
// scripts, no clipboard, plugins, PDF viewer, full screen, local files,
// error pages, icons or scroll bars, media only after a gesture, unknown
// schemes not handed on, UTF-8 where a page names no character set, and the
// clipboard guard's script (ClipboardGuard.h) in every document.
std::unique_ptr<QWebEngineProfile> MakeConfinedProfile();

// What a picture with a link needs of the network, and so all that a
// confined page may ask for: its documents and frames, images, style
// sheets, scripts, fonts, media, and fetch, XMLHttpRequest and
// EventSource. Everything else is refused: WebSockets, beacons and pings,
// the scripts of workers (dedicated, shared and service workers), icons,
// prefetches, plugins' requests, reports and the engine's other kinds.
bool MayRequest(QWebEngineUrlRequestInfo::ResourceType type);

// The interceptor of a confined profile: refuses each request of a kind
// that MayRequest does not allow, and hands every request, refused or not,
// on to `next` (the guard of the user's network and the request budget),
// which may refuse it too. Without `next`, or once RefuseAll has been
// called, every request is refused.
class RequestAllowList final : public QWebEngineUrlRequestInterceptor {
 public:
  RequestAllowList(QWebEngineUrlRequestInterceptor* next, QObject* parent);

  void RefuseAll() { refuseAll_ = true; }

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  QPointer<QWebEngineUrlRequestInterceptor> next_;
  std::atomic<bool> refuseAll_;
};

}  // namespace porone::platform
