// Qt WebEngine behind the browser component (WebEngineView.h): the view
// that starts the engine once it has been painted, a showing of its own
// (a profile and a confined page) for each navigation, and the watches over
// what a page takes.
#include "WebEngineView.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQuickWidget>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Application.h"
#include "BrowserEngine.h"
#include "ClipboardGuard.h"
#include "ConfinedPage.h"
#include "ConfinedProfile.h"
#include "Confinement.h"
#include "NetworkGuard.h"
#include "PageUsage.h"
#include "RequestBudget.h"

namespace porone::platform {

namespace {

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

// One showing: a profile of its own, off the record, with the interceptors
// that judge and count its requests, and the page on it. Whatever the page
// made lives in that profile, in the renderers and in this process: its
// storage, cookies, cache and workers. It all goes with the showing, and
// with the profile its processes: nothing of one showing runs after it or
// is there for the next.
struct Showing {
  std::unique_ptr<QWebEngineProfile> profile;
  std::unique_ptr<ConfinedPage> page;
  // The profile's interceptors, which go with it.
  QPointer<RequestAllowList> allowList;
  QPointer<NetworkGuard> guard;

  Showing() = default;
  Showing(const Showing&) = delete;
  Showing& operator=(const Showing&) = delete;
  // The page before its profile; the engine complains about, and may crash
  // on, the other order.
  ~Showing() {
    page.reset();
    profile.reset();
  }
};

class WebEngineView final : public BrowserView {
 public:
  WebEngineView(QWidget* parent, PageRules rules) : host_(new Host(parent)), rules_(std::move(rules)) {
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
    // The view goes before its page.
    delete view_.data();
    showing_.reset();
    retired_.clear();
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
    showing_->page->load(url);
  }

  void ReadText(std::function<void(std::optional<QString>)> done) override {
    if (!showing_) {
      QMetaObject::invokeMethod(
          host_, [done = std::move(done)] { RunHandler([&] { done(std::nullopt); }); },
          Qt::QueuedConnection);
      return;
    }
    // A page that goes away hands its pending callbacks a null text.
    showing_->page->toPlainText([done = std::move(done)](const QString& text) {
      RunHandler([&] { done(text.isNull() ? std::nullopt : std::optional<QString>(text)); });
    });
  }

 private:
  static constexpr int kMemoryLookMs = 20;
  static constexpr int kCpuLookMs = 250;
  static constexpr int kStorageFreedMs = 1000;

  void Start() {
    if (view_) return;
    if (const char* why = BrowserEngineCannotStart()) {
      // The view stays blank; the loads asked for wait in vain.
      static bool said = false;
      if (!std::exchange(said, true)) qWarning("porone: %s stays blank: %s", rules_.name.constData(), why);
      return;
    }
    // The engine starts with its first profile; every showing has one of
    // its own, this one the first.
    StartBrowserEngine([this] { first_ = MakeConfinedProfile(); }, JavaScriptHeapFlag(rules_.limits.heapBytes));
    // The engine's flags that name address-space overrides are the user's
    // (or a test's).
    engineFlags_ = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + ' ' + QCoreApplication::arguments().join(u' ').toUtf8();
    view_ = new QWebEngineView(host_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setAcceptDrops(false);
    view_->setFocusPolicy(Qt::NoFocus);
    Confine(view_);
    GuardClipboard(host_);
    host_->Hold(view_);
    if (pending_) {
      Load(*pending_);
      pending_.reset();
    } else {
      NewPage();
    }
  }

  // A showing of its own, its page empty: a fresh profile and the
  // interceptors on it.
  std::unique_ptr<Showing> NewShowing() {
    auto showing = std::make_unique<Showing>();
    showing->profile = first_ ? std::move(first_) : MakeConfinedProfile();
    QWebEngineProfile* profile = showing->profile.get();
    // A page that reloads itself or sends request after request is dropped
    // once it has had its share: it would otherwise flood, from the user's
    // address, for as long as it is on show.
    const PageLimits& limits = rules_.limits;
    RequestBudget* requests = nullptr;
    if (limits.loadsPerShowing > 0 || limits.requestsPerShowing > 0) {
      requests = new RequestBudget(limits.loadsPerShowing > 0 ? limits.loadsPerShowing : INT_MAX,
                                   limits.requestsPerShowing > 0 ? limits.requestsPerShowing : INT_MAX,
                                   [this] { Drop(); }, profile);
    }
    showing->guard = new NetworkGuard(engineFlags_, requests, profile);
    // A profile has one interceptor: the allow-list of the kinds of request,
    // which hands every request on to the guard of the user's network, which
    // hands it on to the budget.
    showing->allowList = new RequestAllowList(showing->guard, profile);
    profile->setUrlRequestInterceptor(showing->allowList);
    showing->page = std::make_unique<ConfinedPage>(profile, rules_.openExternally, rules_.mayNavigate);
    return showing;
  }

  // Puts an empty page of a new showing on show in place of the current
  // one, which goes with its profile and its processes.
  void NewPage() {
    std::unique_ptr<Showing> showing = NewShowing();
    ConfinedPage* page = showing->page.get();
    QObject::connect(page, &QWebEnginePage::loadingChanged, host_,
                     [this](const QWebEngineLoadingInfo& info) {
                       RunHandler([&] { LoadingChanged(info); });
                     });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, host_,
                     [this, number = ++pages_](QWebEnginePage::RenderProcessTerminationStatus, int) {
                       // Over V8's own heap limit, or killed below: the strip
                       // shows nothing until the next navigation.
                       QMetaObject::invokeMethod(
                           host_,
                           [this, number] { RunHandler([&] { if (number == pages_) Drop(); }); },
                           Qt::QueuedConnection);
                     });
    view_->setPage(page);
    emptyInPlace_ = false;
    // The showing before goes, and with it what it would still report.
    if (showing_) {
      QObject::disconnect(showing_->page.get(), nullptr, host_, nullptr);
      Retire(std::move(showing_));
    }
    showing_ = std::move(showing);
    loading_ = false;
    cpu_.Reset();
    ownLeast_ = ResidentMemory(getpid());
    if (rules_.limits.memoryBytes > 0) watchdog_.start();
    if (rules_.limits.cpuBudgetMs > 0) cpuWatchdog_.start();
  }

  // A showing goes once the engine is done with what it is doing: it may
  // be reporting from inside the page that goes. Its profile, and the
  // memory its pages made in this process, go with it.
  void Retire(std::unique_ptr<Showing> showing) {
    // Until then its page is refused every request, and its guard no longer
    // judges for the engine's connections and look-ups (EngineConnections.h)
    // what the page on show may reach.
    if (showing->allowList) showing->allowList->RefuseAll();
    delete showing->guard.data();
    retired_.push_back(std::move(showing));
    QMetaObject::invokeMethod(
        host_,
        [this] {
          RunHandler([this] {
            retired_.clear();
            // What the engine freed in this process goes back to the
            // system, so that the next showing starts where this one did;
            // the engine frees a profile's storage on its own threads, so
            // once more a moment later.
            malloc_trim(0);
            QTimer::singleShot(kStorageFreedMs, host_, [] { malloc_trim(0); });
          });
        },
        Qt::QueuedConnection);
  }

  // What a page holds: the resident memory of its renderer, and what this
  // process has grown by since the showing began (blobs, IndexedDB and
  // CacheStorage live here, off the record, in memory). The least this
  // process has held in the showing is where it began: what a showing
  // before it freed meanwhile is none of this one's.
  void LookAtMemory() {
    const auto pid = static_cast<pid_t>(showing_->page->renderProcessPid());
    const long long own = ResidentMemory(getpid());
    ownLeast_ = std::min(ownLeast_, own);
    const long long held = (pid > 0 ? ResidentMemory(pid) : 0) + (own - ownLeast_);
    if (held <= rules_.limits.memoryBytes) return;
    // Killed first, so that the page grows no further while it goes.
    if (pid > 0) kill(pid, SIGKILL);
    Drop();
  }

  // A page busy for long (workers in a loop, hundreds of animated layers
  // to blend) is dropped like one over its memory: it would keep the
  // user's cores, and the program's own process, busy for as long as it is
  // on show.
  void LookAtCpu() {
    const auto pid = static_cast<pid_t>(showing_->page->renderProcessPid());
    if (!cpu_.Over(pid, rules_.limits.cpuWindowMs, rules_.limits.cpuBudgetMs)) return;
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
      QObject::disconnect(showing_->page.get(), nullptr, host_, nullptr);
      SayPagesCannotStart(rules_.name);
    } else {
      NewPage();
      emptyInPlace_ = true;
    }
    watchdog_.stop();  // an empty or a dead page has no renderer to watch
    cpuWatchdog_.stop();
    if (wasLoading && LoadFinished) LoadFinished(false);
  }

  static void SayPagesCannotStart(const QByteArray& name) {
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return;
    static bool said = false;
    if (!std::exchange(said, true)) {
      qWarning("porone: %s stays blank: its browser engine cannot start its pages within the "
               "address-space limit (ulimit -v)", name.constData());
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
  PageRules rules_;
  std::unique_ptr<QWebEngineProfile> first_;  // made as the engine starts, for the first showing
  QByteArray engineFlags_;
  std::unique_ptr<Showing> showing_;  // the one on show
  std::vector<std::unique_ptr<Showing>> retired_;  // gone from the view, to be deleted
  long long ownLeast_ = 0;  // the least memory this process held in the showing
  QPointer<QWebEngineView> view_;
  std::optional<QUrl> pending_;
  bool loading_ = false;
  unsigned pages_ = 0;  // counts the pages made, to tell the one on show
  bool emptyInPlace_ = false;  // the page on show is the empty one put in place of a dropped one
  QTimer watchdog_;
  QTimer cpuWatchdog_;
  CpuWatch cpu_;
};

}  // namespace

void MakeRoomForWebViews(QWidget* part) {
  if (!BrowserEngineCanStart()) return;  // no view will come
  auto* standIn = new QQuickWidget(part);
  standIn->setObjectName(QStringLiteral("porone_web_view_stand_in"));
  standIn->hide();
}

BrowserViewFactory WebEngineViews(PageRules rules) {
  return [rules = std::move(rules)](QWidget* parent) {
    return std::unique_ptr<BrowserView>(new WebEngineView(parent, rules));
  };
}

}  // namespace porone::platform
