// The confined page (ConfinedPage.h).
#include "ConfinedPage.h"

#include <QAuthenticator>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

#include <utility>

#include "Application.h"
#include "Confinement.h"
#include "NetworkGuard.h"
#include "WebBrowser.h"

namespace porone::platform {

ConfinedPage::ConfinedPage(QWebEngineProfile* profile, ExternalOpener openExternally,
                           NavigationFilter mayNavigate)
    : QWebEnginePage(profile),
      openExternally_(std::move(openExternally)),
      mayNavigate_(std::move(mayNavigate)) {
  // The pages are silent. The engine's rule that media wait for a
  // gesture does not cover Web Audio, which plays from the page's load
  // on; muted from its making, the page is never heard.
  setAudioMuted(true);
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
          });
  connect(this, &QWebEnginePage::fullScreenRequested, this,
          [](QWebEngineFullScreenRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::selectClientCertificate, this,
          [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
  // An authentication request is refused at once: a null authenticator
  // cancels it, where one left as it is would have the engine ask again
  // and again. A certificate error is not accepted by default.
  connect(this, &QWebEnginePage::authenticationRequired, this,
          [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
          [](const QUrl&, QAuthenticator* authenticator, const QString&) {
            *authenticator = QAuthenticator();
          });
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) {
            // What a person clicking such a link expects: its page in
            // the desktop's browser. Pop-ups that no click asked for go
            // nowhere.
            const QUrl url = request.requestedUrl();
            if (request.isUserInitiated() && IsWebAddress(url) && MayOpenOnTheDesktop(this, url)) {
              RunHandler([&] { openExternally_(url); });
            }
          });
}

bool ConfinedPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // The engine follows a redirect on the network before it asks the
  // profile's interceptor about it; asked here, it makes no connection.
  if (type == NavigationTypeRedirect) {
    if (NetworkGuard* guard = NetworkGuardOf(profile()); guard && guard->RefusesDestination(url)) return false;
  }
  return !mayNavigate_ || mayNavigate_(url, isMainFrame);
}

}  // namespace porone::platform
