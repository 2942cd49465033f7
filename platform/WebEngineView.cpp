// Qt WebEngine behind the browser component (WebEngineView.h): the view
// that starts the engine once it has been painted, a fresh confined page
// for each navigation, and the watches over what a page takes.
#include "WebEngineView.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQuickWidget>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <climits>
#include <memory>
#include <optional>
#include <utility>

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
      // The view stays blank; the loads asked for wait in vain.
      static bool said = false;
      if (!std::exchange(said, true)) qWarning("porone: %s stays blank: %s", rules_.name.constData(), why);
      return;
    }
    StartBrowserEngine([this] { profile_ = MakeConfinedProfile(); }, JavaScriptHeapFlag(rules_.limits.heapBytes));
    // A page that reloads itself or sends request after request is dropped
    // once it has had its share: it would otherwise flood, from the user's
    // address, for as long as it is on show.
    const PageLimits& limits = rules_.limits;
    if (limits.loadsPerShowing > 0 || limits.requestsPerShowing > 0) {
      requests_ = new RequestBudget(limits.loadsPerShowing > 0 ? limits.loadsPerShowing : INT_MAX,
                                    limits.requestsPerShowing > 0 ? limits.requestsPerShowing : INT_MAX,
                                    [this] { Drop(); }, profile_.get());
    }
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

  // Puts an empty page on show in place of the current one, which goes
  // with its renderer.
  void NewPage() {
    auto page = std::make_unique<ConfinedPage>(profile_.get(), rules_.openExternally, rules_.mayNavigate);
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
    if (rules_.limits.memoryBytes > 0) watchdog_.start();
    if (rules_.limits.cpuBudgetMs > 0) cpuWatchdog_.start();
  }

  void LookAtMemory() {
    const auto pid = static_cast<pid_t>(page_->renderProcessPid());
    if (pid <= 0 || ResidentMemory(pid) <= rules_.limits.memoryBytes) return;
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
      QObject::disconnect(page_.get(), nullptr, host_, nullptr);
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

BrowserViewFactory WebEngineViews(PageRules rules) {
  return [rules = std::move(rules)](QWidget* parent) {
    return std::unique_ptr<BrowserView>(new WebEngineView(parent, rules));
  };
}

}  // namespace porone::platform
