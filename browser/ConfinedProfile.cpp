// The profile of a confined view's showing and the kinds of request its
// pages may make (ConfinedProfile.h).
#include "ConfinedProfile.h"

#include <QString>
#include <QWebEngineDownloadRequest>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "ClipboardGuard.h"

namespace porone::platform {

std::unique_ptr<QWebEngineProfile> MakeConfinedProfile() {
  auto profile = std::make_unique<QWebEngineProfile>();
  // Even off the record, the engine makes empty folders for the storage
  // APIs (IndexedDB, CacheStorage, service workers, file systems) under the
  // profile's paths. These paths lie below a file, where no folder can ever
  // be made, so nothing reaches HOME; the APIs then work in memory or fail.
  const QString nowhere = QStringLiteral("/dev/null/porone");
  profile->setPersistentStoragePath(nowhere);
  profile->setCachePath(nowhere);
  profile->setDownloadPath(nowhere);
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile->setSpellCheckEnabled(false);
  QObject::connect(profile.get(), &QWebEngineProfile::downloadRequested, profile.get(),
                   [](QWebEngineDownloadRequest* download) { download->cancel(); });

  QWebEngineSettings* settings = profile->settings();
  using S = QWebEngineSettings;
  for (const S::WebAttribute off : {
           S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard, S::JavascriptCanPaste,
           S::LocalContentCanAccessFileUrls, S::LocalContentCanAccessRemoteUrls,
           S::PluginsEnabled, S::PdfViewerEnabled, S::NavigateOnDropEnabled,
           S::FullScreenSupportEnabled, S::ScreenCaptureEnabled, S::AllowRunningInsecureContent,
           S::AllowGeolocationOnInsecureOrigins, S::AllowWindowActivationFromJavaScript,
           S::HyperlinkAuditingEnabled, S::DnsPrefetchEnabled,
           // A view that takes the keyboard focus on each new page would
           // take it from the window's own fields.
           S::FocusOnNavigationEnabled,
           // A failed load leaves the view blank rather than showing the
           // engine's error page in a view that may be a strip.
           S::ErrorPageEnabled,
           S::ShowScrollBars,
           // The engine would ask the page's server for its icon, which
           // nothing shows.
           S::AutoLoadIconsForPage, S::TouchIconsEnabled}) {
    settings->setAttribute(off, false);
  }
  settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
  settings->setAttribute(S::PlaybackRequiresUserGesture, true);
  // mailto: and the like would otherwise be handed to other programs.
  settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
  // A page that names no character set is read as a Japanese browser reads
  // it: the engine recognises Shift_JIS and EUC-JP by their bytes but never
  // guesses UTF-8, so UTF-8 is what it falls back to.
  settings->setDefaultTextEncoding(QStringLiteral("UTF-8"));
  profile->scripts()->insert(ClipboardGuardScript());
  return profile;
}

bool MayRequest(QWebEngineUrlRequestInfo::ResourceType type) {
  using R = QWebEngineUrlRequestInfo;
  switch (type) {
    case R::ResourceTypeMainFrame:
    case R::ResourceTypeSubFrame:
    case R::ResourceTypeStylesheet:
    case R::ResourceTypeScript:
    case R::ResourceTypeImage:
    case R::ResourceTypeFontResource:
    case R::ResourceTypeMedia:
    case R::ResourceTypeXhr:  // fetch, XMLHttpRequest and EventSource
      return true;
    default:
      return false;
  }
}

RequestAllowList::RequestAllowList(QWebEngineUrlRequestInterceptor* next, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), next_(next), refuseAll_(next == nullptr) {}

void RequestAllowList::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (refuseAll_) {
    info.block(true);
    return;
  }
  if (!MayRequest(info.resourceType())) info.block(true);
  // Refused requests count against the budget as well: a page that asks
  // again and again for what it may not have is dropped like any other.
  if (next_) next_->interceptRequest(info);
}

}  // namespace porone::platform
