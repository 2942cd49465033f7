// Qt WebEngine behind the browser component (WebEngineView.h): a profile
// that keeps nothing, the page confined (navigations, windows, dialogs,
// permissions, clipboard and X selection), a fresh page for each
// navigation, and a watch on the renderers' memory.
#include "WebEngineView.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <QApplication>
#include <QAuthenticator>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickWidget>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <optional>
#include <utility>

#include "Application.h"
#include "BrowserEngine.h"
#include "ClipboardGuard.h"
#include "CpuWatch.h"
#include "NetworkGuard.h"
#include "RequestBudget.h"
#include "RuntimeFolder.h"

namespace porone::platform {

void OpenInDesktopBrowser(const QUrl& url) { OpenUrlOnTheDesktop(url); }

namespace {

// Runs in every document before the page's own scripts, in a script world
// of its own that the page can neither see nor change. A page cannot reach
// the clipboard through a copy or a cut, nor the X selection that a copy
// also fills (the settings already refuse the asynchronous clipboard API
// and paste): the guard stops the copy and cut events before any listener
// of the page, which therefore cannot put its own data in, and empties the
// selection, so that the engine finds nothing to copy. The frames a page
// makes of its own (about:blank runs no script of ours) get the same guard
// as they appear, and again at each input that lets a page copy. What gets
// past the script (a frame that the page makes and gives its own copy
// listener in one moment; under X, text that a page selects while input is
// being handled, a click or the mouse passing over it, which the engine
// itself puts into PRIMARY) is taken off again by the ClipboardGuard
// (ClipboardGuard.h).
QWebEngineScript ClipboardGuardScript() {
  QWebEngineScript script;
  script.setName(QStringLiteral("porone-clipboard-guard"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(QStringLiteral(R"((() => {
  const guarded = new WeakSet();
  const refuse = event => {
    event.stopImmediatePropagation();
    const view = event.target.ownerDocument ? event.target.ownerDocument.defaultView : event.target.defaultView || window;
    const active = view.document.activeElement;
    if (active && typeof active.setSelectionRange === 'function') {
      try { active.setSelectionRange(0, 0); } catch (e) {}
    }
    view.getSelection().removeAllRanges();
  };
  const guard = view => {
    try {
      if (guarded.has(view)) return;
      guarded.add(view);
      for (const type of ['copy', 'cut']) view.addEventListener(type, refuse, true);
      for (const type of ['mousedown', 'pointerdown', 'pointerup', 'keydown', 'touchend']) {
        view.addEventListener(type, () => guardFrames(view), true);
      }
      new view.MutationObserver(() => guardFrames(view))
          .observe(view.document, { childList: true, subtree: true });
      guardFrames(view);
    } catch (e) {}  // another origin's frame: its own documents get the guard
  };
  const guardFrames = view => {
    for (let i = 0; i < view.frames.length; ++i) guard(view.frames[i]);
  };
  guard(window);
})();)"));
  return script;
}

// A profile without a storage name is off the record: its cache, cookies
// and web storage live in memory and end with it.
std::unique_ptr<QWebEngineProfile> MakeProfile() {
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
  // A page that names no character set is read as a Japanese browser reads
  // it: the engine recognises Shift_JIS and EUC-JP by their bytes but never
  // guesses UTF-8, so UTF-8 is what it falls back to.
  settings->setDefaultTextEncoding(QStringLiteral("UTF-8"));
  profile->scripts()->insert(ClipboardGuardScript());
  return profile;
}

class ConfinedPage final : public QWebEnginePage {
 public:
  ConfinedPage(QWebEngineProfile* profile, ExternalOpener openExternally,
               NavigationFilter mayNavigate)
      : QWebEnginePage(profile),
        openExternally_(std::move(openExternally)),
        mayNavigate_(std::move(mayNavigate)) {
    // An advertisement in a text tool is silent. The engine's rule that
    // media wait for a gesture does not cover Web Audio, which plays from
    // the page's load on; muted from its making, the page is never heard.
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
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    // The engine follows a redirect on the network before it asks the
    // profile's interceptor about it; asked here, it makes no connection.
    if (type == NavigationTypeRedirect) {
      if (NetworkGuard* guard = NetworkGuardOf(profile()); guard && guard->RefusesRedirect(url)) return false;
    }
    return !mayNavigate_ || mayNavigate_(url, isMainFrame);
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
  NavigationFilter mayNavigate_;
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

// Keeps what a page draws inside the view. The engine puts every window it
// opens for a page (the colour dialog, the date and selection pickers,
// validation bubbles, the auto-fill list) as a child of the view; each is
// kept off the screen and out of the window's modality, and closed before
// it is seen, which ends the page's request as a dismissal would. Tooltips
// of the page are not shown either: they would draw outside the strip.
//
// Input reaches a page only as clicks of the left button (and the mouse's
// moves and wheel): the banner needs no keys, and no key may reach a page,
// or a page would get what the user types (Ctrl+V and Shift+Insert paste
// the clipboard into it) and could keep Tab from leaving it. So the
// surface the view draws the page on takes the keyboard focus neither from
// a click nor from Tab (a page's own focus() stays inside the page), and
// key events that would reach it all the same are dropped. No event of the
// middle button reaches a page either: under X the engine pastes PRIMARY,
// what the user last selected in any program, into the editable element
// under a middle click.
class Confinement final : public QObject {
 public:
  explicit Confinement(QWebEngineView* view) : QObject(view) { view->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (!child->isWidgetType()) break;
        auto* widget = static_cast<QWidget*>(child);
        if (widget->isWindow()) {
          // A dialog in the making: off the screen also rules out the
          // desktop's own dialog in its place.
          widget->setAttribute(Qt::WA_DontShowOnScreen);
        } else {
          widget->setFocusPolicy(Qt::NoFocus);
        }
        widget->installEventFilter(this);
        break;
      }
      case QEvent::Polish:
      case QEvent::Show: {
        // Both come as the widget is being shown, before it reaches the
        // screen; a widget polished as a child comes back as a window.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow()) break;
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->setWindowModality(Qt::NonModal);
        QMetaObject::invokeMethod(
            widget, [widget] { RunHandler([widget] { widget->close(); }); }, Qt::QueuedConnection);
        break;
      }
      case QEvent::ToolTip:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::InputMethod:
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
      default:
        break;
    }
    return false;
  }
};

// Resident memory of a process in bytes; 0 when it is gone.
long long ResidentMemory(pid_t pid) {
  QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> pages = statm.readAll().split(' ');
  if (pages.size() < 2) return 0;
  return pages[1].toLongLong() * sysconf(_SC_PAGESIZE);
}

class WebEngineView final : public BrowserView {
 public:
  WebEngineView(QWidget* parent, ExternalOpener openExternally, NavigationFilter mayNavigate)
      : host_(new Host(parent)),
        openExternally_(std::move(openExternally)),
        mayNavigate_(std::move(mayNavigate)) {
    host_->FirstPainted = [this] { Start(); };
    // A page can grow by a gigabyte a second; looked at this often it gets
    // little past the budget before it is dropped.
    watchdog_.setInterval(kMemoryLookMs);
    QObject::connect(&watchdog_, &QTimer::timeout, host_, [this] { RunHandler([this] { LookAtMemory(); }); });
    cpuWatchdog_.setInterval(kCpuLookMs);
    QObject::connect(&cpuWatchdog_, &QTimer::timeout, host_, [this] { RunHandler([this] { LookAtCpu(); }); });
  }

  ~WebEngineView() override {
    watchdog_.stop();
    cpuWatchdog_.stop();
    // The view goes before its page and the page before its profile; the
    // engine complains about, and may crash on, any other order.
    delete view_.data();
    page_.reset();
    profile_.reset();
    delete host_.data();
  }

  QWidget* Widget() override { return host_; }

  void Load(const QUrl& url) override {
    if (!view_) {
      pending_ = url;
      return;
    }
    // Each navigation gets a page of its own, and the page before it goes
    // with its renderer: whatever that page does (asking to stay, hanging
    // in a loop, navigating on its own) cannot keep, delay or redirect the
    // next one.
    NewPage();
    loading_ = true;
    page_->load(url);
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
  static constexpr int kMemoryLookMs = 20;
  static constexpr int kCpuLookMs = 250;

  void Start() {
    if (view_) return;
    if (const char* why = BrowserEngineCannotStart()) {
      // The banner stays blank; the loads asked for wait in vain.
      static bool said = false;
      if (!std::exchange(said, true)) qWarning("porone: the advertisement banner stays blank: %s", why);
      return;
    }
    StartBrowserEngine([this] { profile_ = MakeProfile(); });
    // A page that reloads itself or sends request after request is dropped
    // once it has had its share: it would otherwise flood, from the user's
    // address, for as long as it is on show.
    requests_ = new RequestBudget(kPageLoadBudget, kPageRequestBudget, [this] { Drop(); }, profile_.get());
    // A profile has one interceptor: the guard of the user's network, which
    // hands every request on to the budget. The engine's flags that name
    // address-space overrides are the user's (or a test's).
    profile_->setUrlRequestInterceptor(new NetworkGuard(
        qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + ' ' + QCoreApplication::arguments().join(u' ').toUtf8(),
        requests_, profile_.get()));
    view_ = new QWebEngineView(host_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setAcceptDrops(false);
    view_->setFocusPolicy(Qt::NoFocus);
    new Confinement(view_);
    GuardClipboard(host_);
    host_->Hold(view_);
    if (pending_) {
      Load(*pending_);
      pending_.reset();
    } else {
      NewPage();
    }
  }

  // Puts an empty page on show in place of the current one, which goes
  // with its renderer.
  void NewPage() {
    auto page = std::make_unique<ConfinedPage>(profile_.get(), openExternally_, mayNavigate_);
    QObject::connect(page.get(), &QWebEnginePage::loadingChanged, host_,
                     [this](const QWebEngineLoadingInfo& info) {
                       RunHandler([&] { LoadingChanged(info); });
                     });
    QObject::connect(page.get(), &QWebEnginePage::renderProcessTerminated, host_,
                     [this, number = ++pages_](QWebEnginePage::RenderProcessTerminationStatus, int) {
                       // Over V8's own heap limit, or killed below: the strip
                       // shows nothing until the next navigation.
                       QMetaObject::invokeMethod(
                           host_,
                           [this, number] { RunHandler([&] { if (number == pages_) Drop(); }); },
                           Qt::QueuedConnection);
                     });
    view_->setPage(page.get());
    emptyInPlace_ = false;
    // The page before goes, and with it what it would still report.
    if (page_) QObject::disconnect(page_.get(), nullptr, host_, nullptr);
    page_ = std::move(page);
    loading_ = false;
    if (requests_) requests_->Renew();
    cpu_.Reset();
    watchdog_.start();
    cpuWatchdog_.start();
  }

  void LookAtMemory() {
    const auto pid = static_cast<pid_t>(page_->renderProcessPid());
    if (pid <= 0 || ResidentMemory(pid) <= kPageMemoryBudget) return;
    // Killed first, so that the page grows no further while it goes.
    kill(pid, SIGKILL);
    Drop();
  }

  // A page busy for long (workers in a loop, hundreds of animated layers
  // to blend) is dropped like one over its memory: it would keep the
  // user's cores, and the program's own process, busy for as long as it is
  // on show.
  void LookAtCpu() {
    const auto pid = static_cast<pid_t>(page_->renderProcessPid());
    if (!cpu_.Over(pid, kPageCpuWindowMs, kPageCpuBudgetMs)) return;
    if (pid > 0) kill(pid, SIGKILL);
    Drop();
  }

  // The page on show goes; a load that was on its way ends as failed.
  //
  // The empty page put in its place starts a renderer of its own at once.
  // Where no renderer can start at all (under an address-space limit,
  // `ulimit -v`, which is less than the address space a renderer reserves),
  // that one dies too; were it replaced in turn, renderers would be started
  // and lost without end, each page with a new surface for the window to
  // paint, at two cores for as long as the program runs. So an empty page
  // that lost its renderer stays on show, dead and blank, and the next load
  // tries again.
  void Drop() {
    const bool wasLoading = loading_;
    if (emptyInPlace_) {
      QObject::disconnect(page_.get(), nullptr, host_, nullptr);
      SayPagesCannotStart();
    } else {
      NewPage();
      emptyInPlace_ = true;
    }
    watchdog_.stop();  // an empty or a dead page has no renderer to watch
    cpuWatchdog_.stop();
    if (wasLoading && LoadFinished) LoadFinished(false);
  }

  static void SayPagesCannotStart() {
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return;
    static bool said = false;
    if (!std::exchange(said, true)) {
      qWarning("porone: the advertisement banner stays blank: its browser engine cannot start "
               "its pages within the address-space limit (ulimit -v)");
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
    loading_ = false;
    if (LoadFinished) LoadFinished(succeeded);
  }

  QPointer<Host> host_;
  ExternalOpener openExternally_;
  NavigationFilter mayNavigate_;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<ConfinedPage> page_;
  QPointer<QWebEngineView> view_;
  std::optional<QUrl> pending_;
  bool loading_ = false;
  unsigned pages_ = 0;  // counts the pages made, to tell the one on show
  bool emptyInPlace_ = false;  // the page on show is the empty one put in place of a dropped one
  QTimer watchdog_;
  QTimer cpuWatchdog_;
  CpuWatch cpu_;
  QPointer<RequestBudget> requests_;  // the profile's, and goes with it
};

}  // namespace

void MakeRoomForWebViews(QWidget* part) {
  if (!BrowserEngineCanStart()) return;  // no view will come
  auto* standIn = new QQuickWidget(part);
  standIn->setObjectName(QStringLiteral("porone_web_view_stand_in"));
  standIn->hide();
}

BrowserViewFactory WebEngineViews(ExternalOpener openExternally, NavigationFilter mayNavigate) {
  return [openExternally = std::move(openExternally),
          mayNavigate = std::move(mayNavigate)](QWidget* parent) {
    return std::unique_ptr<BrowserView>(new WebEngineView(parent, openExternally, mayNavigate));
  };
}

}  // namespace porone::platform
