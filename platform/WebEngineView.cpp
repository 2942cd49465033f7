#include "WebEngineView.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QPointer>
#include <QResizeEvent>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <optional>
#include <utility>

#include "Application.h"
#include "BrowserEngine.h"

namespace porone::platform {

void OpenInDesktopBrowser(const QUrl& url) { QDesktopServices::openUrl(url); }

namespace {

bool IsWebAddress(const QUrl& url) {
  return (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
         !url.host().isEmpty();
}

// A profile without a storage name is off the record: its cache, cookies
// and web storage live in memory and end with it.
std::unique_ptr<QWebEngineProfile> MakeProfile() {
  auto profile = std::make_unique<QWebEngineProfile>();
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
           // A banner that takes the keyboard focus on each new page would
           // take it from the window's own fields.
           S::FocusOnNavigationEnabled,
           // A failed advertisement leaves the strip blank rather than
           // showing the engine's error page in 68 pixels.
           S::ErrorPageEnabled,
           S::ShowScrollBars}) {
    settings->setAttribute(off, false);
  }
  settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
  settings->setAttribute(S::PlaybackRequiresUserGesture, true);
  // mailto: and the like would otherwise be handed to other programs.
  settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
  return profile;
}

class ConfinedPage final : public QWebEnginePage {
 public:
  ConfinedPage(QWebEngineProfile* profile, ExternalOpener openExternally)
      : QWebEnginePage(profile), openExternally_(std::move(openExternally)) {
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
    // Authentication requests stay unanswered, which cancels them; a
    // certificate error is not accepted by default.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
              // What a person clicking an advertisement expects: the
              // advertiser's page in the desktop's browser. Pop-ups that no
              // click asked for go nowhere.
              const QUrl url = request.requestedUrl();
              if (request.isUserInitiated() && IsWebAddress(url)) {
                RunHandler([&] { openExternally_(url); });
              }
            });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    return MayShowInBanner(url, isMainFrame);
  }

  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
    return {};
  }

  void javaScriptAlert(const QUrl&, const QString&) override {}
  bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
    return false;
  }
  // Advertisements' console chatter stays out of the program's stderr.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}

 private:
  ExternalOpener openExternally_;
};

// Stands where the pages will be shown: tells when it has first been
// painted, and keeps what it holds at its own size.
class Host final : public QWidget {
 public:
  using QWidget::QWidget;

  std::function<void()> FirstPainted;

  void Hold(QWidget* content) {
    content_ = content;
    content->setGeometry(rect());
    content->show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (painted_) return;
    painted_ = true;
    // After the paint: the window is on the screen by the time the engine
    // starts.
    QMetaObject::invokeMethod(
        this, [this] { RunHandler([this] { if (FirstPainted) FirstPainted(); }); },
        Qt::QueuedConnection);
  }

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
  }

 private:
  bool painted_ = false;
  QPointer<QWidget> content_;
};

class WebEngineView final : public BrowserView {
 public:
  WebEngineView(QWidget* parent, ExternalOpener openExternally)
      : host_(new Host(parent)), openExternally_(std::move(openExternally)) {
    host_->FirstPainted = [this] { Start(); };
  }

  ~WebEngineView() override {
    // The view goes before its page and the page before its profile; the
    // engine complains about, and may crash on, any other order.
    delete view_.data();
    page_.reset();
    profile_.reset();
    delete host_.data();
  }

  QWidget* Widget() override { return host_; }

  void Load(const QUrl& url) override {
    if (page_) {
      page_->load(url);
    } else {
      pending_ = url;
    }
  }

  void ReadText(std::function<void(std::optional<QString>)> done) override {
    if (!page_) {
      QMetaObject::invokeMethod(
          host_, [done = std::move(done)] { RunHandler([&] { done(std::nullopt); }); },
          Qt::QueuedConnection);
      return;
    }
    // A page that goes away hands its pending callbacks a null text.
    page_->toPlainText([done = std::move(done)](const QString& text) {
      RunHandler([&] { done(text.isNull() ? std::nullopt : std::optional<QString>(text)); });
    });
  }

 private:
  void Start() {
    if (page_) return;
    if (!BrowserEngineCanStart()) {
      // The banner stays blank; the loads asked for wait in vain.
      static bool said = false;
      if (!std::exchange(said, true)) {
        qWarning("porone: the advertisement banner stays blank: its browser engine does not "
                 "run as root with its sandbox");
      }
      return;
    }
    profile_ = MakeProfile();
    page_ = std::make_unique<ConfinedPage>(profile_.get(), openExternally_);
    QObject::connect(page_.get(), &QWebEnginePage::loadingChanged, host_,
                     [this](const QWebEngineLoadingInfo& info) {
                       RunHandler([&] { LoadingChanged(info); });
                     });
    view_ = new QWebEngineView(page_.get(), host_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setAcceptDrops(false);
    host_->Hold(view_);
    if (pending_) {
      page_->load(*pending_);
      pending_.reset();
    }
  }

  void LoadingChanged(const QWebEngineLoadingInfo& info) {
    bool succeeded = false;
    switch (info.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
      case QWebEngineLoadingInfo::LoadSucceededStatus:
        succeeded = !info.isErrorPage();
        break;
      case QWebEngineLoadingInfo::LoadStoppedStatus:
      case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    if (LoadFinished) LoadFinished(succeeded);
  }

  QPointer<Host> host_;
  ExternalOpener openExternally_;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<ConfinedPage> page_;
  QPointer<QWebEngineView> view_;
  std::optional<QUrl> pending_;
};

}  // namespace

BrowserViewFactory WebEngineViews(ExternalOpener openExternally) {
  return [openExternally = std::move(openExternally)](QWidget* parent) {
    return std::unique_ptr<BrowserView>(new WebEngineView(parent, openExternally));
  };
}

}  // namespace porone::platform
